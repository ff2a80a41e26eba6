// SPDX-License-Identifier: MIT
// The WAVE writer: the bytes it writes for a clip against header_for, the
// header built from the format's fields, the size fields at the sample limit,
// and what it does with an output path it cannot create or write (an
// earlier file stays, a clip with samples it could not store is refused).

#include "platform.h"
#include "temp_dir.h"
#include "test_names.h"
#include "test_platform.h"
#include "wav_oracle.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace {

std::string hex(std::string_view bytes) {
    std::ostringstream out;
    for (const char byte : bytes) {
        out << std::uppercase << std::hex << (static_cast<unsigned char>(byte) >> 4)
            << (static_cast<unsigned char>(byte) & 0xF) << ' ';
    }
    std::string text = out.str();
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

std::uint32_t le32(const wav_header& header, std::size_t offset) {
    return static_cast<std::uint32_t>(header[offset]) | (header[offset + 1] << 8) |
           (header[offset + 2] << 16) | (static_cast<std::uint32_t>(header[offset + 3]) << 24);
}

struct written_case {
    const char* name;
    std::string path; // the base path, in the test's folder
    std::uint32_t rate;
    sample_array samples;
    std::string sample_bytes; // little-endian, after the header
};

using table_rows::PrintTo;

const written_case written_cases[] = {
    {"empty clip is the bare header", "clip.hang", 8000, {}, ""},
    {"samples follow little endian", "clip", 11025, {1, -1, 256}, {"\x01\x00\xFF\xFF\x00\x01", 6}},
    {"extreme samples", "x", 8000, {-32768, 32767, 0}, {"\x00\x80\xFF\x7F\x00\x00", 6}},
};

class WavWriterOutput : public testing::TestWithParam<written_case> {};

TEST_P(WavWriterOutput, IsTheHeaderThenTheSamples) {
    const written_case& c = GetParam();
    const temp_dir dir;
    ASSERT_EQ(write_wav_file(dir.file(c.path), {c.rate, c.samples}), wav_write_result::written);
    const auto data_size = static_cast<std::uint32_t>(c.sample_bytes.size());
    EXPECT_EQ(hex(read_file(dir.file(c.path + ".wav"))),
              hex(header_for(c.rate, data_size) + c.sample_bytes));
}

INSTANTIATE_TEST_SUITE_P(WavWriter, WavWriterOutput, testing::ValuesIn(written_cases),
                         case_name<testing::TestParamInfo<written_case>>);

// A written file holds the clip's rate and sizes whatever they are:
// from 0 Hz and no samples to the largest rate, whose byte rate wraps, and
// more samples than one chunk of the writer's big-endian path.
TEST(WavWriter, WrittenHeaderIsTheClipsWhateverItsRateAndSize) {
    const struct {
        std::uint32_t rate;
        std::size_t samples;
    } cases[] = {{0, 0},           {1, 1},           {8000, 5},     {44100, 1000},
                 {2147483648U, 2}, {4294967295U, 3}, {22050, 70001}};
    const temp_dir dir;
    for (const auto& c : cases) {
        std::vector<std::int16_t> samples(c.samples);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<std::int16_t>(i * 40503 + c.rate);
        }
        const sound_clip clip{c.rate, sample_array(samples.begin(), samples.end())};
        ASSERT_EQ(write_wav_file(dir.file("clip"), clip), wav_write_result::written);
        const std::string written = read_file(dir.file("clip.wav"));
        EXPECT_EQ(hex(written.substr(0, 44)),
                  hex(header_for(c.rate, static_cast<std::uint32_t>(2 * c.samples))))
            << c.rate << " Hz, " << c.samples << " samples";
        EXPECT_TRUE(written == wav_for(c.rate, samples)) << c.rate << " Hz, " << c.samples;
    }
}

struct header_case {
    std::uint32_t rate;
    std::size_t samples;
    std::uint32_t byte_rate;
    std::uint32_t data_size;
    std::uint32_t riff_size;
};

TEST(WavHeader, RatesAndSizes) {
    const header_case cases[] = {
        {0, 0, 0, 0, 36},
        {8000, 3, 16000, 6, 42},
        {2147483647U, 1, 4294967294U, 2, 38},
        {2147483648U, 1, 0, 2, 38},
        {4294967295U, 1, 4294967294U, 2, 38},
        {44100, max_wav_samples, 88200, 4294967258U, 4294967294U},
    };
    for (const header_case& c : cases) {
        const wav_header header = make_wav_header(c.rate, c.samples);
        EXPECT_EQ(le32(header, 24), c.rate) << c.rate;
        EXPECT_EQ(le32(header, 28), c.byte_rate) << c.rate;
        EXPECT_EQ(le32(header, 40), c.data_size) << c.samples;
        EXPECT_EQ(le32(header, 4), c.riff_size) << c.samples;
    }
}

// max_wav_samples is the largest count whose sizes the 32-bit fields hold:
// one sample more and the RIFF size, data size + 36, passes 2^32 - 1.
// The limit is the largest count whose RIFF size still fits in 32 bits.
static_assert(2 * std::uint64_t{max_wav_samples} + 36 <= 0xFFFFFFFF);
static_assert(2 * (std::uint64_t{max_wav_samples} + 1) + 36 > 0xFFFFFFFF);

TEST(WavHeader, SizesAtTheSampleLimit) {
    for (const std::size_t count : {max_wav_samples - 1, max_wav_samples}) {
        const wav_header header = make_wav_header(8000, count);
        EXPECT_EQ(le32(header, 40), 2 * count) << count;
        EXPECT_EQ(le32(header, 4), 2 * count + 36) << count;
    }
}

TEST(WavWriter, TruncatesALongerFile) {
    const temp_dir dir;
    write_file(dir.file("a.wav"), std::string(1000, 'x'));
    ASSERT_EQ(write_wav_file(dir.file("a"), {8000, {7}}), wav_write_result::written);
    EXPECT_EQ(hex(read_file(dir.file("a.wav"))),
              hex(header_for(8000, 2) + std::string("\x07\x00", 2)));
}

// A clip whose reader counted samples past its storage limit is incomplete:
// nothing is opened, and a file at the output path stays as it was.
TEST(WavWriter, ClipWithSamplesNotStoredIsRefused) {
    const temp_dir dir;
    write_file(dir.file("old.wav"), "earlier");
    const sound_clip clip{8000, {1, 2, 3}, 1};
    EXPECT_EQ(write_wav_file(dir.file("old"), clip), wav_write_result::too_many_samples);
    EXPECT_EQ(write_wav_file(dir.file("new"), clip), wav_write_result::too_many_samples);
    EXPECT_EQ(read_file(dir.file("old.wav")), "earlier");
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.wav")));
}

TEST(WavWriter, AppendsWavEvenToAWavPath) {
    const temp_dir dir;
    ASSERT_EQ(write_wav_file(dir.file("song.wav"), {8000, {}}), wav_write_result::written);
    EXPECT_TRUE(std::filesystem::exists(dir.file("song.wav.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("song.wav")));
}

TEST(WavWriter, ReportsWhatCannotBeCreated) {
    const temp_dir dir;
    std::filesystem::create_directory(dir.path / "taken.wav");
    const sound_clip clip{8000, sample_array(100000, 5)};
    EXPECT_EQ(write_wav_file(dir.file("taken"), clip), wav_write_result::not_writable);
    EXPECT_EQ(write_wav_file(dir.file("missing/clip"), clip), wav_write_result::not_writable);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
}

// Not on Windows: it has no /dev/full, and symbolic links need a privilege there.
#if !defined(_WIN32)
TEST(WavWriter, ReportsWhatCannotBeWritten) {
    const temp_dir dir;
    std::filesystem::create_symlink("/dev/full", dir.path / "full.wav");
    const sound_clip clip{8000, sample_array(100000, 5)};
    EXPECT_EQ(write_wav_file(dir.file("full"), clip), wav_write_result::not_writable);
    EXPECT_EQ(write_wav_file(dir.file("full"), {8000, {}}), wav_write_result::not_writable);
}
#endif

// The header and the samples go out as one gathered write where the system
// has one: both parts land in order from the start, with either of them empty,
// over a longer file that the write alone does not cut.
TEST(PlatformOutputFile, WritesAPairOfBlocksInOrder) {
    const temp_dir dir;
    const std::string earlier(300000, 'e');
    const std::string first(44, 'h');
    std::string second(200000, 's');
    second.back() = 't';
    const struct {
        std::string_view first, second;
    } cases[] = {{first, second}, {"", second}, {first, ""}, {"", ""}};
    for (const auto& c : cases) {
        const std::string path = dir.file("pair.wav");
        write_file(path, earlier);
        output_file file;
        ASSERT_TRUE(open_output_file(path, file));
        EXPECT_TRUE(write_output_pair(file, c.first.data(), c.first.size(), c.second.data(),
                                      c.second.size()));
        EXPECT_TRUE(close_output_file(file));
        const std::string written = std::string(c.first) + std::string(c.second);
        EXPECT_EQ(read_file(path), written + earlier.substr(written.size()))
            << c.first.size() << " + " << c.second.size();
    }
}

// A write that stops short goes on from where it stopped, inside the first
// block or the second, until the system refuses: here the file size limit,
// which lets the first call write up to it and fails the next one (not on
// Windows, which has no file size limit to stop a write short).
#if !defined(_WIN32)
TEST(PlatformOutputFile, PairWrittenUpToAShortWrite) {
    const temp_dir dir;
    const std::string first(44, 'h');
    const std::string second(200000, 's');
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    for (const rlim_t limit : {rlim_t{20}, rlim_t{44}, rlim_t{100000}}) {
        const std::string path = dir.file("short.wav");
        std::filesystem::remove(path);
        output_file file;
        ASSERT_TRUE(open_output_file(path, file));
        rlimit lower = saved;
        lower.rlim_cur = std::min(limit, saved.rlim_cur);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
        const bool wrote =
            write_output_pair(file, first.data(), first.size(), second.data(), second.size());
        setrlimit(RLIMIT_FSIZE, &saved);
        close_output_file(file);
        EXPECT_FALSE(wrote) << limit;
        EXPECT_EQ(read_file(path), (first + second).substr(0, limit)) << limit;
    }
    std::signal(SIGXFSZ, old_handler);
}
#endif

// A UTF-8 name is the file's name on every platform (its UTF-16 name on
// Windows), not bytes in a legacy code page.
TEST(WavWriter, WritesANonAsciiName) {
    const temp_dir dir;
    const std::string name = "\xE9\x9F\xB3\xE6\xA5\xBD z\xC3\xB6ld";
    ASSERT_EQ(write_wav_file(dir.file(name), {8000, {}}), wav_write_result::written);
    EXPECT_TRUE(std::filesystem::exists(dir.path / std::u8string(u8"\u97f3\u697d z\u00f6ld.wav")));
}

// What an interrupt does on every platform (the handlers that call it need
// real signals or console events: the fault tests send the signals). Only
// the file this run created and has not yet closed or discarded goes, and
// only while it is still the file at its path.
TEST(PlatformOutputFile, InterruptRemovesOnlyTheCreatedFileBeingWritten) {
    enum class before { nothing, earlier_file };
    enum class then { interrupt, close_then_interrupt, discard_then_interrupt };
    struct interrupt_case {
        const char* name;
        before start;
        then next;
        const char* left; // what the path holds at the end; null for nothing
    };
    const interrupt_case cases[] = {
        {"created, interrupted", before::nothing, then::interrupt, nullptr},
        {"earlier file, interrupted", before::earlier_file, then::interrupt, "new earlier"},
        {"created and closed, interrupted", before::nothing, then::close_then_interrupt, "new"},
        {"created, discarded, made again, interrupted", before::nothing,
         then::discard_then_interrupt, "made again"},
    };
    for (const interrupt_case& c : cases) {
        const temp_dir dir;
        const std::string path = dir.file("clip.wav");
        if (c.start == before::earlier_file) {
            write_file(path, "old earlier");
        }
        output_file file;
        ASSERT_TRUE(open_output_file(path, file)) << c.name;
        ASSERT_TRUE(write_output(file, "new", 3)) << c.name;
        switch (c.next) {
        case then::interrupt:
            break;
        case then::close_then_interrupt:
            EXPECT_TRUE(close_output_file(file)) << c.name;
            break;
        case then::discard_then_interrupt:
            discard_output_file(file);
            write_file(path, "made again"); // a file of someone else's
            break;
        }
        remove_interrupted_output();
        if (file.handle != -1) {
            close_output_file(file); // on Windows the removal happens here
        }
        if (c.left == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        } else {
            EXPECT_EQ(read_file(path), c.left) << c.name;
        }
    }
}

// A file put at the output path while the run writes is not the run's. Not
// on Windows, which (under wine at least) does not replace a file that is
// open for writing.
#if !defined(_WIN32)
TEST(PlatformOutputFile, InterruptLeavesAFileThatReplacedTheOutput) {
    const temp_dir dir;
    const std::string path = dir.file("clip.wav");
    output_file file;
    ASSERT_TRUE(open_output_file(path, file));
    write_file(dir.file("other"), "other");
    std::error_code error;
    std::filesystem::rename(dir.file("other"), path, error);
    ASSERT_FALSE(error) << error.message();
    remove_interrupted_output();
    close_output_file(file);
    EXPECT_EQ(read_file(path), "other");
}
#endif

} // namespace
