// SPDX-License-Identifier: MIT
// Clips at and past the limit of what a WAVE file's 32-bit sizes can
// describe, through the built binary, 4.3 to 5.2 GB of input each. The two
// past the limit come through a FIFO that the test feeds as the program
// reads, so that their input is never on disk and the program reads without
// knowing the size, growing its samples up to the limit; the one at the limit
// is a regular file, reserved at once, and so is its 4.3 GB WAVE file. Each
// case needs about 4 GiB of memory; they are registered only when
// HANG2WAV_HEAVY_TESTS is on. A 32-bit process cannot hold the limit's
// 4 GiB of samples: there each of them must run out of memory and say so.
// The program runs with fresh memory unperturbed: the filling would write
// every page of each block, which the program does not (its 4 GiB sample
// array grown from 2 GiB would count as 6 GiB).

#include "fifo_writer.h"
#include "program_run.h"
#include "repeated.h"
#include "wav_oracle.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Feeds the FIFO at `path` from a thread with `head`, `repeats` copies of
// `pattern`, then `tail`, a block at a time; finish() says whether all of it
// went in (a program that stops reading ends the feed early).
struct fifo_feed {
    std::thread thread;
    bool complete = false;

    fifo_feed(const std::string& path, std::string head, std::string pattern, std::uint64_t repeats,
              std::string tail) {
        thread = std::thread([=, this] {
            // A reader that goes away fails the writes with EPIPE instead.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            const int fd = open_fifo_when_read(path);
            if (fd < 0) {
                return;
            }
            fcntl(fd, F_SETPIPE_SZ, 1 << 20); // fewer, larger reads (a hint)
            const std::uint64_t per_block = (std::uint64_t{1} << 20) / pattern.size();
            const std::string block = repeated(pattern, static_cast<int>(per_block));
            bool written = write_all(fd, head);
            for (std::uint64_t left = repeats; written && left > 0;) {
                const std::uint64_t now = std::min(left, per_block);
                written = write_all(fd, std::string_view(block).substr(0, now * pattern.size()));
                left -= now;
            }
            complete = written && write_all(fd, tail);
            close(fd);
        });
    }
    ~fifo_feed() { finish(); }
    fifo_feed(const fifo_feed&) = delete;
    fifo_feed& operator=(const fifo_feed&) = delete;

    bool finish() {
        if (thread.joinable()) {
            thread.join();
        }
        return complete;
    }

    static bool write_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t wrote = write(fd, bytes.data(), bytes.size());
            if (wrote <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
        }
        return true;
    }
};

std::string read_range(const std::string& path, std::uint64_t offset, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

constexpr bool address_space_holds_the_limit = sizeof(void*) >= 8;

void expect_out_of_memory(const child_result& r, const std::string& name) {
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "reading `" + name + "`\n");
    EXPECT_EQ(r.err, "nincs eleg memoria!\n");
}

TEST(Heavy, OneSampleOverTheLimitIsRefused) {
    const temp_dir dir;
    ASSERT_EQ(mkfifo(dir.file("over.hang").c_str(), 0600), 0);
    fifo_feed feed(dir.file("over.hang"), "8000\n", "0\n", max_wav_samples + 1, "");
    const child_result r = run_program_unperturbed(dir.path, "over.hang");
    const bool fed = feed.finish();
    EXPECT_FALSE(std::filesystem::exists(dir.file("over.hang.wav")));
    if (!address_space_holds_the_limit) {
        expect_out_of_memory(r, "over.hang");
        return;
    }
    EXPECT_TRUE(fed) << "the program stopped reading before the end";
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "reading `over.hang`\n2147483630 samples read\n");
    EXPECT_EQ(r.err, "tul sok minta!\n");
}

// Samples past the limit are counted, not stored: memory stays at the
// limit's 4 GiB however long the file, and the count line gives them all.
TEST(Heavy, FarPastTheLimitMemoryStaysBounded) {
    constexpr std::uint64_t count = 2'600'000'000;
    constexpr long bound_kib = (4L << 20) + (64L << 10); // 4 GiB + 64 MiB
    const temp_dir dir;
    ASSERT_EQ(mkfifo(dir.file("long.hang").c_str(), 0600), 0);
    fifo_feed feed(dir.file("long.hang"), "8000\n", "0\n", count, "");
    const child_result r = run_program_measured(dir, "long.hang", true);
    const bool fed = feed.finish();
    EXPECT_FALSE(std::filesystem::exists(dir.file("long.hang.wav")));
    if (!address_space_holds_the_limit) {
        expect_out_of_memory(r, "long.hang");
        return;
    }
    EXPECT_TRUE(fed) << "the program stopped reading before the end";
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "reading `long.hang`\n2600000000 samples read\n");
    EXPECT_EQ(r.err, "tul sok minta!\n");
    ASSERT_GT(r.peak_rss_kib, 0);
    EXPECT_LT(r.peak_rss_kib, bound_kib);
    RecordProperty("peak_rss_kib", std::to_string(r.peak_rss_kib));
}

// From a regular file, whose size lets the program reserve the samples at
// once, into a regular file, reserved and cut to its 4.3 GB.
TEST(Heavy, ExactlyTheLimitIsWritten) {
    const temp_dir dir;
    ASSERT_TRUE(
        write_repeated(dir.file("full.hang"), "8000\n1\n", "0\n", max_wav_samples - 2, "-1\n"));
    const child_result r = run_program_unperturbed(dir.path, "full.hang");
    if (!address_space_holds_the_limit) {
        expect_out_of_memory(r, "full.hang");
        EXPECT_FALSE(std::filesystem::exists(dir.file("full.hang.wav")));
        return;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "reading `full.hang`\n2147483629 samples read\n");
    EXPECT_EQ(r.err, "");
    const std::string wav = dir.file("full.hang.wav");
    const std::uint64_t data_size = 2 * std::uint64_t{max_wav_samples};
    EXPECT_EQ(std::filesystem::file_size(wav), 44 + data_size);
    EXPECT_EQ(read_range(wav, 0, 48),
              header_for(8000, static_cast<std::uint32_t>(data_size)) + std::string("\1\0\0\0", 4));
    EXPECT_EQ(read_range(wav, 44 + data_size - 4, 4), std::string("\0\0\xFF\xFF", 4));
}

} // namespace
