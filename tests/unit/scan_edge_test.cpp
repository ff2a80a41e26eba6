// SPDX-License-Identifier: MIT
// What a fast loop gets wrong when one of its checks is off by a lane, a byte
// value or a position: every byte value in every role at every position of
// the first blocks and windows, tokens that must stop a loop in every lane,
// and random files whose separators and stray bytes take all 256 values. Each
// input is read on each loop this processor runs and compared with the
// reference reader, at buffer sizes that put blocks at the ends of reads.

#include "loop_test.h"
#include "random_source.h"
#include "reader_harness.h"
#include "reference_reader.h"
#include "repeated.h"
#include "sample_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ScanEdgeTest = LoopTest;

// Reads of one byte leave each block a loop takes at the very end of the
// buffered text; reads of 64 and 100 bytes put the end of the text at every
// other place in and after a block; one of 4096 holds every input whole, as
// the default buffer would (and is many times faster to allocate under
// AddressSanitizer).
constexpr std::initializer_list<std::size_t> buffer_sizes = {1, 64, 100, 4096};
// For the largest tables: the two extremes.
constexpr std::initializer_list<std::size_t> two_buffer_sizes = {1, 4096};

std::string hex(unsigned byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// `length` bytes of one- to three-digit samples and white space, ending in
// white space (empty for 0): puts what follows at any position.
std::string short_samples(std::size_t length) {
    const std::string pattern = "1 22\n3 44 5 666 7\t";
    std::string text;
    while (text.size() < length) {
        text += pattern[text.size() % pattern.size()];
    }
    if (length > 0) {
        text.back() = ' ';
    }
    return text;
}

// Enough samples behind the bytes under test for blocks and windows to take
// them whole.
const std::string samples_behind = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "9 ";
    }
    return text + "\n";
}();

// ---- every byte value in every role and position ----

// The byte under test goes between `before` and `after`, at each offset
// from the start of the samples up to `last_offset`.
struct byte_role {
    const char* name;
    const char* before;
    const char* after;
    std::size_t last_offset;
};

// Offsets up to this one put the byte at every position of the first two
// 64-byte blocks and of the first three 48-byte windows.
constexpr std::size_t block_offsets = 135;

void expect_every_byte_as_reference(const tested_loop& loop, const byte_role& role) {
    difference_tally tally;
    const std::size_t before = std::strlen(role.before);
    for (std::size_t offset = before; offset <= role.last_offset; ++offset) {
        const std::string head = "8000\n" + short_samples(offset - before) + role.before;
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::string input = head + static_cast<char>(byte) + role.after + samples_behind;
            tally.check(input, loop, two_buffer_sizes, [&] {
                return "byte " + hex(byte) + " " + role.name + " at offset " +
                       std::to_string(offset);
            });
        }
    }
    EXPECT_EQ(tally.differing, 0) << tally.report();
}

TEST_P(ScanEdgeTest, EveryByteValueRightAfterAToken) {
    expect_every_byte_as_reference(GetParam(), {"right after a token", "7", " 8 ", block_offsets});
}

TEST_P(ScanEdgeTest, EveryByteValueBetweenTwoTokens) {
    expect_every_byte_as_reference(GetParam(), {"between two tokens", "7", "8 ", block_offsets});
}

// The plain loop takes eight digits at a time; the byte is the eighth, at
// every alignment and across the ends of reads. Zeros keep the value of a
// run that takes it for a digit in range.
TEST_P(ScanEdgeTest, EveryByteValueAsTheEighthOfADigitRun) {
    expect_every_byte_as_reference(GetParam(), {"eighth of a digit run", "0000000", " 8 ", 7 + 24});
}

// ---- tokens that end the fast steps, in every lane ----

struct stopping_token {
    const char* text;
    bool is_sample; // read as a sample, though not by a fast step
};

const stopping_token stopping_tokens[] = {
    {"40000", false},  {"32768", false}, {"-32769", false}, {"99999", false},
    {"-40000", false}, {"000001", true}, {"100000", false}, {"-000001", true},
    {"+", false},      {"-", false},     {"+-", false},     {"-+1", false},
};

// The short samples put before the token, `count` times after `lead`: the
// two-byte ones fill a 48-byte window with 24 tokens, the most it holds.
struct short_run {
    const char* lead;
    const char* sample;
    std::int16_t value;
};

const short_run short_runs[] = {
    {"", "1 ", 1},
    {" ", "1 ", 1},
    {"", "-1\n", -1},
    {"", "12\t", 12},
};

// Two windows of the most tokens each, and some over.
constexpr int most_tokens_before = 52;

TEST_P(ScanEdgeTest, StoppingTokenAfterEveryNumberOfShortSamples) {
    difference_tally tally;
    for (const stopping_token& token : stopping_tokens) {
        for (const short_run& run : short_runs) {
            for (int count = 0; count <= most_tokens_before; ++count) {
                std::string input = "8000\n" + std::string(run.lead);
                for (int i = 0; i < count; ++i) {
                    input += run.sample;
                }
                input += std::string(token.text) + " " + samples_behind;
                // The input is what it claims to be: the token ends the
                // reading, or is read and the samples behind it too.
                const std::size_t expected = static_cast<std::size_t>(count) +
                                             (token.is_sample ? 1 + samples_behind.size() / 2 : 0);
                ASSERT_EQ(read_reference(input).samples.size(), expected) << input;
                tally.check(input, GetParam(), buffer_sizes, [&] {
                    std::string what = "\"";
                    what.append(token.text).append("\" after ").append(std::to_string(count));
                    return what.append(" of \"").append(run.lead).append(run.sample) + "\"";
                });
            }
        }
    }
    EXPECT_EQ(tally.differing, 0) << tally.report();
}

// A run of six digits or more goes the plain way wherever it lies: its first
// digit at every position of the first blocks and windows, so also in the
// bytes before and after a window's part. A loop that took one would drop
// its first digits (the AVX-512 loop's conversion reads five, the AVX2
// loop's six): runs out of range whose first digit is not a zero show it.
TEST_P(ScanEdgeTest, SixDigitRunAtEveryOffset) {
    difference_tally tally;
    for (const char* run : {"100000", "-100000", "999999", "1000000", "-1000001", "10000000000",
                            "000001", "-0032767"}) {
        for (std::size_t offset = 0; offset <= block_offsets; ++offset) {
            const std::string input = "8000\n" + short_samples(offset) + run + " " + samples_behind;
            tally.check(input, GetParam(), buffer_sizes,
                        [&] { return std::string(run) + " at offset " + std::to_string(offset); });
        }
    }
    EXPECT_EQ(tally.differing, 0) << tally.report();
}

// ---- seeded random files, every byte value as separator or stray byte ----

const char white_space[] = {' ', '\t', '\n', '\v', '\f', '\r'};

// A sample of one to five digits mostly, with now and then a sign glued on or
// leading zeros; rarely a token that ends the reading, or a long digit run.
std::string random_token(random_source& random) {
    if (random.below(128) == 0) {
        const std::string rare[] = {
            std::to_string(32768 + random.below(67232)),
            "-" + std::to_string(32769 + random.below(67231)),
            std::to_string(100000 + random.below(900000)),
            "00000000000" + std::to_string(random.below(32768)),
            "+",
            "-",
            "+-",
            "-+",
        };
        return rare[random.below(std::size(rare))];
    }
    const int value = random.below(4) == 0 ? static_cast<int>(random.below(65536)) - 32768
                                           : static_cast<int>(random.below(601)) - 300;
    const std::uint32_t form = random.below(16);
    std::string text = value < 0 ? "-" : form == 0 ? "+" : "";
    const std::string digits = std::to_string(value < 0 ? -value : value);
    if (form == 1) {
        text.append(5 - digits.size(), '0');
    }
    return text + digits;
}

// What follows a token: white space mostly; rarely any byte value, before
// white space or glued to the next token, or nothing, which glues the next
// token on.
std::string random_separator(random_source& random) {
    const std::uint32_t form = random.below(128);
    std::string text;
    if (form < 2) {
        text += static_cast<char>(random.below(256));
    }
    if (form == 0 || form == 2) {
        return text;
    }
    const std::uint32_t length = 1 + random.below(form < 16 ? 4 : 1);
    for (std::uint32_t i = 0; i < length; ++i) {
        text += white_space[random.below(std::size(white_space))];
    }
    return text;
}

// Files end anywhere in their last token or separator.
std::string random_file(random_source& random) {
    std::string text = "8000\n";
    const std::uint32_t tokens = random.below(200);
    for (std::uint32_t i = 0; i < tokens; ++i) {
        text += random_token(random);
        text += random_separator(random);
    }
    text.resize(text.size() - std::min<std::size_t>(random.below(4), text.size() - 5));
    return text;
}

TEST_P(ScanEdgeTest, SeededRandomFilesWithEveryByteValue) {
    random_source random{20261220};
    difference_tally tally;
    // Each file is read whole and in small reads of one of three sizes in turn.
    constexpr std::size_t small_reads[] = {1, 64, 100};
    for (std::size_t file = 0; file < 20000; ++file) {
        const std::string input = random_file(random);
        tally.check(input, GetParam(), {small_reads[file % std::size(small_reads)], 4096},
                    [&] { return "file " + std::to_string(file); });
    }
    EXPECT_EQ(tally.differing, 0) << tally.report();
}

// ---- a stop inside a window: the samples before it, nothing after ----

// An out-of-range sample, a byte that is neither digit, sign nor white space
// right after a token, and one right after a run of seven digits, each where
// a loop reads a whole window at once.
struct stop_case {
    const char* name;
    std::string input;
    std::vector<std::int16_t> samples;
};

const stop_case stop_cases[] = {
    {"out of range as the 17th token of a window",
     "8000\n" + repeated("1 ", 16) + "40000 " + repeated("1 ", 20),
     std::vector<std::int16_t>(16, 1)},
    {"byte 0x0E after a token",
     "8000\n1 2 3\x0E"
     "4 " +
         repeated("5 ", 40),
     {1, 2, 3}},
    {"colon after seven digits", "8000\n0000000:\n5\n", {0}},
};

TEST_P(ScanEdgeTest, StopInsideAWindowEndsTheSamplesThere) {
    for (const stop_case& c : stop_cases) {
        for (const std::size_t buffer_size :
             {std::size_t{1}, std::size_t{64}, std::size_t{1} << 20}) {
            EXPECT_EQ(read_with_stream(c.input, buffer_size, GetParam()).samples, c.samples)
                << c.name << ", buffer size " << buffer_size;
        }
        EXPECT_EQ(difference_from_reference(c.input, GetParam(), buffer_sizes), "") << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, ScanEdgeTest, testing::ValuesIn(loops_run_here_but_automatic()),
                         loop_test_name);

} // namespace
