#include "platform.h"
#include "temp_dir.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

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

TEST(WavWriter, EmptyClipIsTheBareHeader) {
    const temp_dir dir;
    const sound_clip clip{8000, {}};
    ASSERT_EQ(write_wav_file(dir.file("clip.hang"), clip), wav_write_result::written);
    EXPECT_EQ(hex(read_file(dir.file("clip.hang.wav"))),
              "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 "
              "40 1F 00 00 80 3E 00 00 02 00 10 00 64 61 74 61 00 00 00 00");
}

TEST(WavWriter, SamplesFollowLittleEndian) {
    const temp_dir dir;
    const sound_clip clip{11025, {1, -1, 256}};
    ASSERT_EQ(write_wav_file(dir.file("clip"), clip), wav_write_result::written);
    EXPECT_EQ(hex(read_file(dir.file("clip.wav"))),
              "52 49 46 46 2A 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 "
              "11 2B 00 00 22 56 00 00 02 00 10 00 64 61 74 61 06 00 00 00 01 00 FF FF 00 01");
}

TEST(WavWriter, ExtremeSamples) {
    const temp_dir dir;
    ASSERT_EQ(write_wav_file(dir.file("x"), {8000, {-32768, 32767, 0}}), wav_write_result::written);
    EXPECT_EQ(hex(read_file(dir.file("x.wav")).substr(44)), "00 80 FF 7F 00 00");
}

TEST(WavWriter, TemplateIsAn8000HzMonoHeader) {
    EXPECT_EQ(hex({reinterpret_cast<const char*>(wav_header_template.data()), 44}),
              "52 49 46 46 B6 3C 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 "
              "40 1F 00 00 80 3E 00 00 02 00 10 00 64 61 74 61 00 00 00 00");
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
              "52 49 46 46 26 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 "
              "40 1F 00 00 80 3E 00 00 02 00 10 00 64 61 74 61 02 00 00 00 07 00");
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
    const sound_clip clip{8000, std::vector<std::int16_t>(100000, 5)};
    EXPECT_EQ(write_wav_file(dir.file("taken"), clip), wav_write_result::not_writable);
    EXPECT_EQ(write_wav_file(dir.file("missing/clip"), clip), wav_write_result::not_writable);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
}

TEST(WavWriter, ReportsWhatCannotBeWritten) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no /dev/full, and symbolic links need a privilege there";
#endif
    const temp_dir dir;
    std::filesystem::create_symlink("/dev/full", dir.path / "full.wav");
    const sound_clip clip{8000, std::vector<std::int16_t>(100000, 5)};
    EXPECT_EQ(write_wav_file(dir.file("full"), clip), wav_write_result::not_writable);
    EXPECT_EQ(write_wav_file(dir.file("full"), {8000, {}}), wav_write_result::not_writable);
}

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
TEST(OutputFile, InterruptRemovesOnlyTheCreatedFileBeingWritten) {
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

// A file put at the output path while the run writes is not the run's.
TEST(OutputFile, InterruptLeavesAFileThatReplacedTheOutput) {
    const temp_dir dir;
    const std::string path = dir.file("clip.wav");
    output_file file;
    ASSERT_TRUE(open_output_file(path, file));
    write_file(dir.file("other"), "other");
    std::error_code error;
    std::filesystem::rename(dir.file("other"), path, error);
#if defined(_WIN32)
    if (error) {
        close_output_file(file);
        GTEST_SKIP() << "this system does not replace a file that is open for writing: "
                     << error.message();
    }
#endif
    ASSERT_FALSE(error) << error.message();
    remove_interrupted_output();
    close_output_file(file);
    EXPECT_EQ(read_file(path), "other");
}

} // namespace
