// SPDX-License-Identifier: MIT
// The vector scans against the reference reader: every sample value in
// several spellings, seeded random files, and awkward tokens at every
// position around a block and a read boundary, on each instruction-set loop
// this processor runs.

#include "loop_test.h"
#include "random_source.h"
#include "reader_harness.h"
#include "reference_reader.h"
#include "repeated.h"
#include "sample_reader.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

class FastReaderTest : public LoopTest {
  protected:
    // The reader on this loop, at each buffer size, agrees with the reference.
    void expect_as_reference(const std::string& input, std::initializer_list<std::size_t> sizes,
                             const std::string& what) const {
        EXPECT_EQ(difference_from_reference(input, GetParam(), sizes), "") << what;
    }
};

// ---- every sample value ----

struct spelling {
    const char* name;
    std::string (*write)(int value);
    const char* separator; // between values; "" glues each sign on
};

std::string plain(int value) {
    return std::to_string(value);
}
std::string with_plus(int value) {
    std::string text = value < 0 ? "" : "+";
    return text.append(std::to_string(value));
}
// Five digits, the most a fast block takes.
std::string five_digits(int value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text = value < 0 ? "-" : "";
    return text.append(5 - digits.size(), '0').append(digits);
}
// Two more zeros than the value needs: six digits and more go the plain way.
std::string two_zeros(int value) {
    std::string text = value < 0 ? "-00" : "00";
    return text.append(std::to_string(value < 0 ? -value : value));
}

const spelling spellings[] = {
    {"plain, line feeds", plain, "\n"},
    {"plain, spaces", plain, " "},
    {"plain, CR LF", plain, "\r\n"},
    {"plain, tabs", plain, "\t"},
    {"plain, vertical tab and form feed", plain, "\v\f"},
    {"signs glued on", with_plus, ""},
    {"five digits, spaces", five_digits, " "},
    {"leading zeros, line feeds", two_zeros, "\n"},
};

std::string every_value(const spelling& s) {
    std::string text = "8000\n";
    for (int value = -32768; value <= 32767; ++value) {
        text += s.write(value);
        text += s.separator;
    }
    return text + "\n";
}

TEST_P(FastReaderTest, EverySampleValueInEverySpelling) {
    for (const spelling& s : spellings) {
        const std::string input = every_value(s);
        const reading_outcome outcome = read_with_stream(input, 1 << 20, GetParam());
        ASSERT_EQ(outcome.samples.size(), 65536U) << s.name;
        expect_as_reference(input, {61, 4096, 1 << 20}, s.name);
    }
}

// Values just out of range end the reading, and so do those whose five
// digits wrap to a value in range in 16 bits (65536 to 69999).
TEST_P(FastReaderTest, ValuesOutOfRangeEndTheReading) {
    for (const std::string bad : {"32768", "-32769", "40000", "65536", "-65537", "69999", "99999",
                                  "-99999", "100000", "0032768"}) {
        std::string input = "8000\n";
        for (int i = 0; i < 40; ++i) {
            input += std::to_string(i * 811 - 16000) + " ";
        }
        input += bad + " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n";
        const reading_outcome outcome = read_with_stream(input, 1 << 20, GetParam());
        EXPECT_EQ(outcome.samples.size(), 40U) << bad;
        expect_as_reference(input, {1, 64, 1 << 20}, bad);
    }
}

// ---- seeded random files ----

const char* const separators[] = {" ", " ", " ", "\n", "\n", "\r\n", "\t", "\v", "\f", "  \n\t"};

// A run of samples in random spellings with random separators, with now and
// then a sign glued on or a long run of white space.
std::string random_samples(random_source& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const int value = random.below(4) == 0 ? static_cast<int>(random.below(65536)) - 32768
                                               : static_cast<int>(random.below(601)) - 300;
        const std::uint32_t form = random.below(16);
        if (form == 0) {
            text += std::string(random.below(4), '0');
        }
        text += form == 1   ? with_plus(value)
                : form == 2 ? five_digits(value)
                            : std::to_string(value);
        const std::uint32_t gap = random.below(32);
        if (gap == 0) {
            text += std::string(random.below(150), ' ');
        } else if (gap > 3) {
            text += separators[random.below(std::size(separators))];
        } // else nothing: the next sign, if any, is glued on, or two tokens merge
    }
    return text;
}

// What may end a random file.
const std::string random_endings[] = {
    "",
    "\n",
    "7",
    "-",
    "+",
    "x",
    "--1",
    "- 1",
    "1e3",
    "0x10",
    "32768",
    "-0",
    "1,5",
    "\0"s,
    "\xA0",
    "\xFF",
    "99999999999999999999",
    "\r",
    "+-3",
    "3-+4",
    "0000000000000000000000000000000000000000000000000000000000000000000001",
};

TEST_P(FastReaderTest, SeededRandomFiles) {
    random_source random{12345};
    for (int file = 0; file < 300; ++file) {
        std::string input = "8000" + std::string(separators[random.below(std::size(separators))]);
        input += random_samples(random, static_cast<int>(random.below(400)));
        input += random_endings[random.below(std::size(random_endings))];
        if (random.below(2) == 0) {
            input += random_samples(random, 20);
        }
        expect_as_reference(input, {1, 3, 7, 63, 64, 65, 200, 1 << 20},
                            "file " + std::to_string(file));
    }
}

// Read from real files, the samples go into storage reserved from the file
// size, whose end the vector loops must meet exactly as the plain loop does.
TEST_P(FastReaderTest, SeededRandomFilesFromDisk) {
    const temp_dir dir;
    random_source random{54321};
    for (int file = 0; file < 40; ++file) {
        std::string input = "8000\n" + random_samples(random, static_cast<int>(random.below(3000)));
        input += random_endings[random.below(std::size(random_endings))];
        write_file(dir.file("clip"), input);
        const reading_outcome expected = read_reference(input);
        for (const std::size_t buffer_size : {64, 1000, 1 << 20}) {
            EXPECT_EQ(first_difference(read_with_file(dir.file("clip"), buffer_size, GetParam()),
                                       expected),
                      "")
                << "file " << file << ", buffer size " << buffer_size;
        }
    }
}

// ---- awkward tokens at every position ----

const std::string awkward[] = {
    "32767 ",
    "-32768\n",
    "32768 ",
    "-32769 ",
    "00000 ",
    "000001 ",
    "-0000032768 ",
    "12-5+7-0 ",
    "3--4 ",
    "+-5 ",
    "-+5 ",
    "- 5 ",
    "+ 5 ",
    "1,000 ",
    "1e3 ",
    "0x10 ",
    "5\0 6 "s,
    "5 \xA0 6 ",
    "5\xFF",
    "5 \x85 6 ",
    "1\r\n2\r\n",
    std::string(70, '1') + " ",
    std::string("-").append(70, '0').append("12 "),
    std::string(130, ' ') + "9 ",
    "1\v2\f3\t4\r5\n6 7 ",
    "7",  // at the end of the file
    "-",  // at the end of the file
    "+7", // at the end of the file
};

std::string describe_token(const std::string& token, int shift) {
    std::string shown;
    for (const char c : token.substr(0, 20)) {
        shown += std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c)
                                                             : "\\x" + std::to_string(c & 0xFF);
    }
    return "token \"" + shown + "\" at byte " + std::to_string(shift);
}

// Puts `token` after `shift` bytes of short samples, so that it straddles
// every position of a 64-byte block and of reads of the sizes tried.
std::string shifted(const std::string& token, int shift) {
    std::string text = "8000\n";
    const std::string filler = "1 -2 33 +4 55555 ";
    while (text.size() < static_cast<std::size_t>(shift)) {
        text += filler[text.size() % filler.size()];
    }
    text.resize(static_cast<std::size_t>(shift));
    if (text.size() < 5 || !std::isspace(static_cast<unsigned char>(text.back()))) {
        text += ' ';
    }
    return text + token + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24\n";
}

TEST_P(FastReaderTest, AwkwardTokensAtEveryPositionAroundBoundaries) {
    for (const std::string& token : awkward) {
        for (int shift = 5; shift < 140; ++shift) {
            expect_as_reference(shifted(token, shift), {1, 16, 64, 100, 1 << 20},
                                describe_token(token, shift));
        }
    }
}

// The samples are reserved from the file size, and a file that holds as
// many samples as its size allows never makes the vector grow past that.
TEST_P(FastReaderTest, FullestFileStaysWithinTheReservation) {
    const temp_dir dir;
    const std::string path = dir.file("digits.hang");
    std::string text = "8000\n";
    for (int i = 0; i < 100000; ++i) {
        text += static_cast<char>('0' + i % 10);
        text += i % 3 == 0 ? '\n' : ' ';
    }
    write_file(path, text);
    input_stream in = open_sample_file(path);
    sound_clip clip;
    read_sample_rate(in, clip);
    read_samples_on(in, clip, GetParam());
    EXPECT_EQ(clip.samples.size(), 100000U);
    EXPECT_LE(clip.samples.capacity(), text.size() / 2 + 1);
}

// ---- the storage limit ----

// Past the storage limit the samples are counted, not stored, wherever the
// limit falls: before the first sample, inside and at the end of a scan
// block, in a stretch the plain loop reads, where the vector has grown past
// the limit (20000), at the last sample and beyond it. The flags are those
// of the whole reading.
TEST_P(FastReaderTest, SamplesPastTheStorageLimitAreCountedNotStored) {
    std::string input = "8000\n";
    for (int i = 0; i < 30000; ++i) {
        input += spellings[i % std::size(spellings)].write(i * 7919 % 65536 - 32768);
        input += i % 500 == 0 ? std::string(150, ' ') : separators[i % std::size(separators)];
    }
    input += "1 2 3 x 4\n";
    const reading_outcome whole = read_reference(input);
    const std::size_t count = whole.samples.size();
    ASSERT_EQ(count, 30003U);
    const temp_dir dir;
    write_file(dir.file("clip"), input);
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33},
          std::size_t{1000}, std::size_t{20000}, count - 1, count, count + 1}) {
        reading_outcome expected = whole;
        expected.samples.resize(std::min(limit, count));
        expected.samples_not_stored = count - expected.samples.size();
        for (const std::size_t buffer_size : {64, 1000, 1 << 20}) {
            EXPECT_EQ(
                first_difference(read_with_stream(input, buffer_size, GetParam(), limit), expected),
                "")
                << "limit " << limit << ", buffer size " << buffer_size;
            EXPECT_EQ(
                first_difference(read_with_file(dir.file("clip"), buffer_size, GetParam(), limit),
                                 expected),
                "")
                << "file, limit " << limit << ", buffer size " << buffer_size;
        }
    }
}

// Storage reserved from the file size stops at the limit, which counts the
// samples already in the clip too, so a file far longer than the limit takes
// no more memory than the limit's samples.
TEST_P(FastReaderTest, ReservationStopsAtTheStorageLimit) {
    const temp_dir dir;
    write_file(dir.file("clip"), "8000\n" + repeated("7 ", 100000));
    for (const sample_array& before : {sample_array{}, sample_array{9, 9}}) {
        const std::string what = std::to_string(before.size()) + " samples before";
        input_stream in = open_sample_file(dir.file("clip"));
        sound_clip clip;
        clip.samples = before;
        read_sample_rate(in, clip);
        read_samples_on(in, clip, GetParam(), 5000);
        sample_array expected = before;
        expected.resize(5000, 7);
        EXPECT_EQ(clip.samples, expected) << what;
        EXPECT_EQ(clip.samples_not_stored, 95000U + before.size()) << what;
        EXPECT_EQ(clip.samples.capacity(), 5000U) << what;
        EXPECT_EQ(samples_read(clip), 100000U + before.size()) << what;
    }
}

// Blocks of 32 one-digit samples, the most a block holds, each behind a
// block of white space so that a block starts at its first digit, meet the
// end of the room a loop is given at every offset: after 1 to 32 samples
// before them, from memory and from a file with its samples reserved. A loop
// that stores more than its room loses samples or overwrites others.
TEST_P(FastReaderTest, FullBlocksMeetTheEndOfTheRoomAtEveryOffset) {
    const temp_dir dir;
    std::string full_block;
    for (int i = 0; i < 32; ++i) {
        full_block += static_cast<char>('0' + i % 10);
        full_block += ' ';
    }
    full_block.append(63, ' '); // with the last separator, a blank block
    for (int before = 1; before <= 32; ++before) {
        std::string text = "8000";
        for (int i = 0; i < before; ++i) {
            text += " 7";
        }
        text.append(64, ' ');
        for (int block = 0; block < 300; ++block) {
            text += full_block;
        }
        const reading_outcome expected = read_reference(text);
        ASSERT_EQ(expected.samples.size(), static_cast<std::size_t>(before + 300 * 32));
        EXPECT_EQ(first_difference(read_with_stream(text, 1 << 20, GetParam()), expected), "")
            << before << " samples before, from memory";
        write_file(dir.file("blocks"), text);
        EXPECT_EQ(
            first_difference(read_with_file(dir.file("blocks"), 1 << 20, GetParam()), expected), "")
            << before << " samples before, from a file";
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, FastReaderTest, testing::ValuesIn(loops_run_here()),
                         loop_test_name);

} // namespace
