#pragma once

// A fresh folder under /tmp for one test, removed with everything in it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

struct temp_dir {
    std::filesystem::path path;

    temp_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hang2wav-XXXXXX").string();
        path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~temp_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    std::string file(std::string_view name) const { return (path / name).string(); }
};

inline void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `head`, `repeats` copies of `pattern`, then `tail`, a block at a time,
// so that the writing process never holds the file and stays small itself.
inline bool write_repeated(const std::string& path, std::string_view head, std::string_view pattern,
                           std::size_t repeats, std::string_view tail) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const std::size_t per_block = (std::size_t{1} << 20) / pattern.size();
    std::string block;
    for (std::size_t i = 0; i < per_block; ++i) {
        block += pattern;
    }
    bool written = std::fwrite(head.data(), 1, head.size(), file) == head.size();
    for (std::size_t left = repeats; written && left > 0;) {
        const std::size_t now = std::min(left, per_block);
        written = std::fwrite(block.data(), pattern.size(), now, file) == now;
        left -= now;
    }
    written = written && std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
    return std::fclose(file) == 0 && written;
}
