// SPDX-License-Identifier: MIT
#pragma once

// A fresh folder in the system's temporary folder for one test, removed with
// everything in it. Paths pass between the tests and the program as UTF-8
// byte strings, the program's own form on every platform; these helpers
// convert them to and from std::filesystem::path, whose string is wide on
// Windows.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

inline std::string utf8_string(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

inline std::filesystem::path utf8_path(std::string_view text) {
    return std::u8string(text.begin(), text.end());
}

struct temp_dir {
    std::filesystem::path path; // empty when no folder could be made

    temp_dir() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && path.empty() && !base.empty(); ++attempt) {
            std::filesystem::path candidate = base / ("hang2wav-" + std::to_string(seed()));
            if (std::filesystem::create_directory(candidate, error)) {
                path = std::move(candidate);
            }
        }
    }
    ~temp_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    // The UTF-8 path of `name` (UTF-8 too) in the folder.
    std::string file(std::string_view name) const { return utf8_string(path / utf8_path(name)); }
};

inline void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream(utf8_path(path), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(utf8_path(path), std::ios::binary);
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
