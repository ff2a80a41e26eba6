// SPDX-License-Identifier: MIT
// The real reader run as the program runs it, over a memory stream (a
// temporary file on Windows, which has none), a file or a stdio source.

#include "reader_harness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#endif

namespace {

#if defined(_WIN32)
// Windows has no stdio stream over memory: the bytes go to one temporary
// file, opened once and rewritten only when other bytes come (the tests read
// each input at several buffer sizes), and each stream reads a duplicate of
// its descriptor from the start. Opening files by name is what costs most.
struct memory_file {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("hang2wav-source-" + std::to_string(_getpid()));
    std::FILE* store = _wfopen(path.c_str(), L"w+b");
    std::string bytes;
    bool written = false;

    ~memory_file() {
        if (store != nullptr) {
            std::fclose(store);
        }
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    memory_file() = default;
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;

    bool hold(std::string_view text) {
        const int fd = _fileno(store);
        written = _chsize_s(fd, 0) == 0 && _lseeki64(fd, 0, SEEK_SET) == 0;
        for (std::size_t done = 0; written && done < text.size();) {
            const auto chunk =
                static_cast<unsigned>(std::min<std::size_t>(text.size() - done, 1 << 30));
            const int wrote = _write(fd, text.data() + done, chunk);
            written = wrote > 0;
            done += written ? static_cast<std::size_t>(wrote) : 0;
        }
        bytes = written ? text : std::string_view();
        return written;
    }
};

std::FILE* open_memory_source(std::string_view bytes) {
    static memory_file file;
    if (file.store == nullptr || ((!file.written || file.bytes != bytes) && !file.hold(bytes))) {
        return nullptr;
    }
    const int fd = _fileno(file.store);
    const int copy = _lseeki64(fd, 0, SEEK_SET) == 0 ? _dup(fd) : -1;
    std::FILE* source = copy >= 0 ? _fdopen(copy, "rb") : nullptr;
    if (source == nullptr && copy >= 0) {
        _close(copy);
    }
    return source;
}
#else
// fmemopen (POSIX) refuses a zero-sized buffer, so an empty input reads from /dev/null.
std::FILE* open_memory_source(std::string_view bytes) {
    return bytes.empty() ? std::fopen("/dev/null", "r")
                         : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
}
#endif

reading_outcome read_all(input_stream& in, const tested_loop& loop,
                         std::size_t storage_limit = max_wav_samples) {
    sound_clip clip;
    reading_outcome outcome;
    read_sample_rate(in, clip);
    outcome.rate_good = can_read_on(in);
    if (outcome.rate_good) {
        outcome.sample_rate = clip.sample_rate;
        read_samples_on(in, clip, loop, storage_limit);
    }
    outcome.samples.assign(clip.samples.begin(), clip.samples.end());
    outcome.samples_not_stored = clip.samples_not_stored;
    outcome.bad = in.bad;
    outcome.failed = in.failed;
    outcome.end_of_input = in.end_of_input;
    return outcome;
}

} // namespace

reading_outcome read_with_stream(std::string_view bytes, std::size_t buffer_size,
                                 const tested_loop& loop, std::size_t storage_limit) {
    // The reader turns stdio's buffering off, which makes glibc take a memory
    // stream one byte per call; a buffer of its own gives the same bytes to
    // every read, many times faster.
    char stdio_buffer[4096];
    input_stream in = open_sample_stream(open_memory_source(bytes), buffer_size);
    if (in.file) {
        std::setvbuf(in.file.get(), stdio_buffer, _IOFBF, sizeof stdio_buffer);
    }
    return read_all(in, loop, storage_limit);
}

reading_outcome read_with_file(const std::string& path, std::size_t buffer_size,
                               const tested_loop& loop, std::size_t storage_limit) {
    input_stream in = open_sample_file(path, buffer_size);
    return read_all(in, loop, storage_limit);
}

reading_outcome read_with_source(std::FILE* file, std::size_t buffer_size,
                                 const tested_loop& loop) {
    input_stream in = open_sample_stream(file, buffer_size);
    return read_all(in, loop);
}

tested_loop loop_used_for(const tested_loop& loop) {
    input_stream in = open_sample_stream(open_memory_source("8000\n1 -2 3\n"));
    read_all(in, loop);
    const scan_loop_row* used = in.loop_used;
    return loop.build != nullptr && used == loop.build ? loop : tested_loop(used->loop);
}
