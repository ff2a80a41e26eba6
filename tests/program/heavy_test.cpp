// SPDX-License-Identifier: MIT
// Clips at and past the limit of what a WAVE file's 32-bit sizes can
// describe, through the built binary. Each case writes an input of 4.3 to
// 5.2 GB and needs about 4 GiB of memory; they are registered only when
// HANG2WAV_HEAVY_TESTS is on. A 32-bit process cannot hold the limit's 4 GiB
// of samples: there each of them must run out of memory and say so.

#include "child_process.h"
#include "temp_dir.h"
#include "wav_oracle.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

child_result convert(const temp_dir& dir, const std::string& name) {
    child_options options;
    options.argv = {"hang2wav", name};
    options.cwd = dir.path.string();
    return run_child(options);
}

child_result convert_measured(const temp_dir& dir, const std::string& name) {
    child_options options;
    options.argv = {"hang2wav", name};
    options.cwd = dir.path.string();
    options.peak_rss_tool = HANG2WAV_PEAK_RSS;
    options.peak_rss_report = dir.file("peak-rss");
    return run_child(options);
}

std::string read_range(const std::string& path, std::uint64_t offset, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

constexpr bool address_space_holds_the_limit = sizeof(void*) >= 8;

void expect_out_of_memory(const temp_dir& dir, const child_result& r, const std::string& name) {
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "reading `" + name + "`\n");
    EXPECT_EQ(r.err, "nincs eleg memoria!\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file(name + ".wav")));
}

TEST(Heavy, OneSampleOverTheLimitIsRefused) {
    const temp_dir dir;
    ASSERT_TRUE(write_repeated(dir.file("over.hang"), "8000\n", "0\n", max_wav_samples + 1, ""));
    const child_result r = convert(dir, "over.hang");
    if (!address_space_holds_the_limit) {
        expect_out_of_memory(dir, r, "over.hang");
        return;
    }
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "reading `over.hang`\n2147483630 samples read\n");
    EXPECT_EQ(r.err, "tul sok minta!\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("over.hang.wav")));
}

// Samples past the limit are counted, not stored: memory stays at the
// limit's 4 GiB however long the file, and the count line gives them all.
TEST(Heavy, FarPastTheLimitMemoryStaysBounded) {
    constexpr std::uint64_t count = 2'600'000'000;
    constexpr long bound_kib = (4L << 20) + (64L << 10); // 4 GiB + 64 MiB
    const temp_dir dir;
    ASSERT_TRUE(write_repeated(dir.file("long.hang"), "8000\n", "0\n", count, ""));
    const child_result r = convert_measured(dir, "long.hang");
    if (!address_space_holds_the_limit) {
        expect_out_of_memory(dir, r, "long.hang");
        return;
    }
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "reading `long.hang`\n2600000000 samples read\n");
    EXPECT_EQ(r.err, "tul sok minta!\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("long.hang.wav")));
    ASSERT_GT(r.peak_rss_kib, 0);
    EXPECT_LT(r.peak_rss_kib, bound_kib);
    RecordProperty("peak_rss_kib", std::to_string(r.peak_rss_kib));
}

TEST(Heavy, ExactlyTheLimitIsWritten) {
    const temp_dir dir;
    ASSERT_TRUE(
        write_repeated(dir.file("full.hang"), "8000\n1\n", "0\n", max_wav_samples - 2, "-1\n"));
    const child_result r = convert(dir, "full.hang");
    if (!address_space_holds_the_limit) {
        expect_out_of_memory(dir, r, "full.hang");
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
