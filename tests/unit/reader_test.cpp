// SPDX-License-Identifier: MIT
// The reader's grammar and its errors: a table of inputs that the reference
// reader and the real one on every scan loop must read alike, at buffer sizes
// that put every token across buffer ends; a source that fails part-way;
// opening files, directories and missing paths; and every byte of a file
// read as it is.

#include "loop_test.h"
#include "platform.h"
#include "reader_harness.h"
#include "reference_reader.h"
#include "repeated.h"
#include "sample_reader.h"
#include "temp_dir.h"
#include "test_names.h"
#include "test_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace std::string_literals;

struct grammar_case {
    const char* name;
    std::string input;
    bool rate_good;
    std::uint32_t rate;
    std::vector<std::int16_t> samples;
    bool end_of_input;  // after the last read
    bool failed = true; // set by every last read but a rate that ends the file
};

using table_rows::PrintTo;

reading_outcome expected_outcome(const grammar_case& c) {
    reading_outcome outcome;
    outcome.rate_good = c.rate_good;
    outcome.sample_rate = c.rate_good ? c.rate : 0;
    outcome.samples = c.samples;
    outcome.failed = c.failed;
    outcome.end_of_input = c.end_of_input;
    return outcome;
}

const std::string long_zeros(30, '0');

const grammar_case grammar_cases[] = {
    {"empty file", "", false, 0, {}, true},
    {"only white space", " \t\n\r\n\v\f  \n", false, 0, {}, true},
    {"rate and line feed", "8000\n", true, 8000, {}, true},
    {"rate digits end the file", "8000", false, 0, {}, true, false},
    {"rate and one space", "8000 ", true, 8000, {}, true},
    {"white space before the rate", " \n\t 8000\n1", true, 8000, {1}, true},
    {"rate with plus", "+8000\n", true, 8000, {}, true},
    {"rate with minus", "-8000\n", false, 0, {}, false},
    {"lone plus as rate", "+\n", false, 0, {}, false},
    {"plus at end of file as rate", "+", false, 0, {}, true},
    {"letter as rate", "x8000\n", false, 0, {}, false},
    {"rate zero", "0\n", true, 0, {}, true},
    {"largest rate", "4294967295\n", true, 4294967295U, {}, true},
    {"rate above 32 bits", "4294967296\n", false, 0, {}, false},
    {"rate of many digits", "99999999999999999999999999\n", false, 0, {}, false},
    // A digit loop that wrapped at 2^64 would take these for 0 and 8000.
    {"rate of 2^64", "18446744073709551616\n1\n", false, 0, {}, false},
    {"rate of 2^64 + 8000", "18446744073709559616\n1\n", false, 0, {}, false},
    {"rate with leading zeros", long_zeros + "8000\n5", true, 8000, {5}, true},
    {"decimal point in rate", "8000.5\n1 2\n", true, 8000, {}, false},
    {"letter right behind rate", "8000x 1 2\n", true, 8000, {}, false},
    {"minus right behind rate", "8000-5\n", true, 8000, {-5}, true},
    {"exponent as rate", "1e3\n", true, 1, {}, false},
    {"hex as rate", "0x10\n5\n", true, 0, {}, false},
    {"byte-order mark",
     "\xEF\xBB\xBF"
     "8000\n1\n",
     false,
     0,
     {},
     false},
    {"sample range ends", "8000\n-32768 32767\n", true, 8000, {-32768, 32767}, true},
    {"sample too large", "8000\n1 40000 2\n", true, 8000, {1}, false},
    {"sample just below range", "8000\n5 -32769 1\n", true, 8000, {5}, false},
    {"sample just above range", "8000\n5 32768 1\n", true, 8000, {5}, false},
    {"sample beyond 32 bits", "8000\n5 99999999999999999999 1\n", true, 8000, {5}, false},
    {"huge sample ends the file", "8000\n5 99999999999999999999", true, 8000, {5}, true},
    {"sample of 2^64", "8000\n5 18446744073709551616 1\n", true, 8000, {5}, false},
    {"sample of 2^64 + 7", "8000\n5 18446744073709551623 1\n", true, 8000, {5}, false},
    {"sample with leading zeros",
     "8000\n" + long_zeros + "7 -" + long_zeros + "32768\n",
     true,
     8000,
     {7, -32768},
     true},
    {"exponent among samples", "8000\n1e3 4\n", true, 8000, {1}, false},
    {"hex among samples", "8000\n0x10 4\n", true, 8000, {0}, false},
    {"signs and zeros", "8000\n007 +5 -0\n", true, 8000, {7, 5, 0}, true},
    {"glued minus", "8000\n12-5\n", true, 8000, {12, -5}, true},
    {"glued plus", "8000\n12+5\n", true, 8000, {12, 5}, true},
    {"double minus", "8000\n3--4\n", true, 8000, {3}, false},
    {"minus then space", "8000\n1 - 5\n", true, 8000, {1}, false},
    {"sign at end of file", "8000\n1 -", true, 8000, {1}, true},
    {"digit group comma", "8000\n1,000\n", true, 8000, {1}, false},
    {"word among samples", "8000\n1 2 x 3 4\n", true, 8000, {1, 2}, false},
    {"last sample ends the file", "8000\n1 2", true, 8000, {1, 2}, true},
    {"CR LF line ends", "8000\r\n1\r\n-2\r\n", true, 8000, {1, -2}, true},
    {"six white-space bytes", "8000\n1\t2\v3\f4\r5 6\n7", true, 8000, {1, 2, 3, 4, 5, 6, 7}, true},
    {"NUL byte", "8000\n1\0 2\n"s, true, 8000, {1}, false},
    {"no-break space", "8000\n1\xA0 2\n", true, 8000, {1}, false},
    {"next line byte", "8000\n1 \x85 2\n", true, 8000, {1}, false},
    {"high byte", "8000\n1 \xFF", true, 8000, {1}, false},
};

class GrammarTest : public testing::TestWithParam<grammar_case> {};

TEST_P(GrammarTest, ReferenceReaderFollowsTheRules) {
    const grammar_case& c = GetParam();
    EXPECT_EQ(first_difference(read_reference(c.input), expected_outcome(c)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, GrammarTest, testing::ValuesIn(grammar_cases),
                         case_name<testing::TestParamInfo<grammar_case>>);

using GrammarLoopTest = LoopCaseTest<grammar_case>;

// Small buffers put every token across buffer ends.
TEST_P(GrammarLoopTest, StreamReaderFollowsTheRulesAtEveryBufferSize) {
    const grammar_case& c = test_case();
    for (const std::size_t buffer_size : {1, 2, 3, 5, 64, 1 << 20}) {
        EXPECT_EQ(
            first_difference(read_with_stream(c.input, buffer_size, loop()), expected_outcome(c)),
            "")
            << "buffer size " << buffer_size;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GrammarLoopTest,
                         testing::Combine(testing::ValuesIn(grammar_cases),
                                          testing::ValuesIn(loops_run_here())),
                         loop_case_name<grammar_case>);

struct read_error_case {
    const char* name;
    std::string text; // what the source gives before it fails
    bool rate_good;
    std::uint32_t rate;
    std::vector<std::int16_t> samples;
};

#if HANG2WAV_TEST_HAS_FOPENCOOKIE
// A source that gives `text` at most `chunk` bytes per read, then fails one
// read, as a disk or network file system might, and then gives `after`, as a
// source whose error was passing would.
struct failing_source {
    std::string text;
    std::size_t chunk;
    std::string after;
    std::size_t position = 0;
    bool failed = false;
};

ssize_t read_failing_source(void* cookie, char* buffer, std::size_t size) {
    auto& source = *static_cast<failing_source*>(cookie);
    if (source.position == source.text.size() && !source.failed) {
        source.failed = true;
        source.text += source.after;
        errno = EIO;
        return -1;
    }
    const std::size_t count = std::min({size, source.chunk, source.text.size() - source.position});
    source.text.copy(buffer, count, source.position);
    source.position += count;
    return static_cast<ssize_t>(count);
}

#endif

#if HANG2WAV_TEST_HAS_FOPENCOOKIE
using ReadErrorTest = LoopTest;

// A read error is never taken for the end of the file, a token cut short by
// one is never taken as a value, and nothing after the failed read is used,
// on every loop: the vector loops read ahead of the plain one. The failing
// source needs fopencookie, so the test is there only with glibc.
TEST_P(ReadErrorTest, SetsBadAndDropsTheTokenItCuts) {
    const read_error_case cases[] = {
        {"at the first read", "", false, 0, {}},
        {"inside the rate", "80", false, 0, {}},
        {"right after the rate", "8000", false, 0, {}},
        {"inside a sample", "8000\n1 -2", true, 8000, {1}},
        {"after white space", "8000\n1 -2 \n", true, 8000, {1, -2}},
        {"after a sign", "8000\n1 -", true, 8000, {1}},
        {"after many blocks", "8000\n" + repeated("12 -345 6789\n", 40) + "-3", true, 8000,
         repeated({12, -345, 6789}, 40)},
    };
    for (const read_error_case& c : cases) {
        for (const std::size_t chunk : {1, 3, 64, 1000}) {
            for (const std::size_t buffer_size : {1, 4, 100, 1 << 16}) {
                failing_source source{c.text, chunk, "5 6 7\n"};
                std::FILE* file =
                    fopencookie(&source, "r", {read_failing_source, nullptr, nullptr, nullptr});
                ASSERT_NE(file, nullptr);
                reading_outcome expected;
                expected.rate_good = c.rate_good;
                expected.sample_rate = c.rate;
                expected.samples = c.samples;
                expected.bad = expected.failed = true;
                EXPECT_EQ(
                    first_difference(read_with_source(file, buffer_size, GetParam()), expected), "")
                    << c.name << ", chunk " << chunk << ", buffer " << buffer_size;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, ReadErrorTest, testing::ValuesIn(loops_run_here()), loop_test_name);
#endif

TEST(OpenSampleFile, MissingFileSetsOnlyFailed) {
    const input_stream in = open_sample_file("/nonexistent/dir/clip.hang");
    EXPECT_TRUE(in.failed);
    EXPECT_FALSE(in.bad);
    EXPECT_FALSE(in.end_of_input);
}

TEST(OpenSampleFile, EmptyPathFails) {
    EXPECT_FALSE(can_read_on(open_sample_file("")));
}

// POSIX opens a directory, and its first read fails; Windows cannot open one.
TEST(OpenSampleFile, DirectoryGivesReadErrorOrCannotBeOpened) {
    const temp_dir dir;
    input_stream in = open_sample_file(utf8_string(dir.path));
    if (on_windows) {
        EXPECT_TRUE(in.failed);
        EXPECT_FALSE(in.bad);
    } else {
        ASSERT_TRUE(can_read_on(in));
        sound_clip clip;
        read_sample_rate(in, clip);
        EXPECT_TRUE(in.bad);
        EXPECT_TRUE(in.failed);
    }
    EXPECT_FALSE(in.end_of_input);
}

using OpenSampleFileTest = LoopTest;

// The file's bytes are read as they are: no byte ends it early (0x1A in a
// Windows text stream) and line ends stay as they are, on every loop.
TEST_P(OpenSampleFileTest, ReadsEveryByteAsItIs) {
    const temp_dir dir;
    const std::string inputs[] = {
        "8000\x1A 1 2\n",
        "8000\r\n1\r\n-2\x1A 3\r\n",
        "8000\n" + repeated("1 -22\r\n333\r\n", 500) + "\x1A",
        "8000\n" + repeated("\r\n7", 30000) + "\r\n",
    };
    for (const std::string& input : inputs) {
        write_file(dir.file("clip"), input);
        EXPECT_EQ(first_difference(read_with_file(dir.file("clip"), 4096, GetParam()),
                                   read_reference(input)),
                  "")
            << input.substr(0, 12);
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, OpenSampleFileTest, testing::ValuesIn(loops_run_here()),
                         loop_test_name);

// The size the samples are reserved from, on every platform.
TEST(Platform, RegularFileSizeOfAnOpenFile) {
    const temp_dir dir;
    write_file(dir.file("clip"), std::string(123457, '7'));
    write_file(dir.file("empty"), "");
    const std::unique_ptr<std::FILE, file_closer> clip(open_input_file(dir.file("clip")));
    const std::unique_ptr<std::FILE, file_closer> empty(open_input_file(dir.file("empty")));
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(regular_file_size(clip.get()), std::uintmax_t{123457});
    EXPECT_EQ(regular_file_size(empty.get()), std::nullopt);
    EXPECT_EQ(regular_file_size(nullptr), std::nullopt);
}

// A clip that already holds samples keeps them all, whatever the storage
// limit; the limit counts them, and only what fits below it is stored. The
// file is long enough for the fast loops to take blocks of it.
using ReadSamplesTest = LoopTest;

TEST_P(ReadSamplesTest, PrefilledClipKeepsItsSamplesBelowAnyLimit) {
    const sample_array before = {9, 8, 7, 6, 5};
    constexpr std::size_t in_file = 300;
    std::string text = "8000\n";
    for (std::size_t i = 1; i <= in_file; ++i) {
        text += std::to_string(i) + (i % 10 == 0 ? "\n" : " ");
    }
    const temp_dir dir;
    write_file(dir.file("clip"), text);
    for (const std::size_t storage_limit : {0, 3, 5, 6, 105, 305, 1000}) {
        const std::size_t stored =
            std::min(std::max(storage_limit, before.size()) - before.size(), in_file);
        sample_array expected = before;
        for (std::size_t i = 1; i <= stored; ++i) {
            expected.push_back(static_cast<std::int16_t>(i));
        }
        sound_clip clip;
        clip.samples = before;
        input_stream in = open_sample_file(dir.file("clip"));
        read_sample_rate(in, clip);
        read_samples_on(in, clip, GetParam(), storage_limit);
        EXPECT_EQ(clip.samples, expected) << "limit " << storage_limit;
        EXPECT_EQ(clip.samples_not_stored, in_file - stored) << "limit " << storage_limit;
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, ReadSamplesTest, testing::ValuesIn(loops_run_here()),
                         loop_test_name);

// After a rate read that failed, read_samples reads on no further: it stores
// no sample and reserves nothing, neither in an empty clip nor in one whose
// spare capacity a fast loop could fill without growing it. The samples
// behind the rate fill several scan blocks, and the file is a regular one,
// whose size a reservation is taken from.
struct failed_rate_case {
    const char* name;
    std::string text;
};

const std::string ones = repeated("1 ", 200);
const failed_rate_case failed_rate_cases[] = {
    {"rate too large", "99999999999\n" + ones},
    {"a letter", "x\n" + ones},
    {"a lone sign", "+ " + ones},
    {"nothing", std::string(400, '\n')},
};

using FailedRateTest = LoopCaseTest<failed_rate_case>;

TEST_P(FailedRateTest, ReadSamplesStoresAndReservesNothing) {
    const temp_dir dir;
    write_file(dir.file("clip"), test_case().text);
    for (const std::size_t capacity : {0, 4096}) {
        sound_clip clip;
        clip.samples.reserve(capacity);
        if (capacity != 0) {
            clip.samples = {9, 8, 7};
        }
        const sample_array before = clip.samples;
        const std::size_t capacity_before = clip.samples.capacity();
        input_stream in = open_sample_file(dir.file("clip"));
        read_sample_rate(in, clip);
        ASSERT_FALSE(can_read_on(in));
        read_samples_on(in, clip, loop());
        EXPECT_EQ(clip.samples, before) << "capacity " << capacity;
        EXPECT_EQ(clip.samples.capacity(), capacity_before) << "capacity " << capacity;
        EXPECT_EQ(clip.samples_not_stored, 0U) << "capacity " << capacity;
        EXPECT_TRUE(in.failed);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedRateTest,
                         testing::Combine(testing::ValuesIn(failed_rate_cases),
                                          testing::ValuesIn(loops_run_here())),
                         loop_case_name<failed_rate_case>);

TEST(ReadSamples, AppendsToTheSamplesAlreadyThere) {
    const temp_dir dir;
    write_file(dir.file("clip"), "8000\n1 2\n");
    sound_clip clip;
    clip.samples = {9};
    input_stream in = open_sample_file(dir.file("clip"));
    read_sample_rate(in, clip);
    read_samples(in, clip);
    EXPECT_EQ(clip.samples, (sample_array{9, 1, 2}));
}

} // namespace
