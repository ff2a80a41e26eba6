// SPDX-License-Identifier: MIT
// Which loop the reader reads with: on processors of known features, the
// loop each takes when asked for each loop; on this processor, the one
// `automatic` takes, and the one expected (HANG2WAV_EXPECT_LOOP, or the
// flags of /proc/cpuinfo); that a loop runs only where the processor has
// every feature its code is compiled for; and that the check of each feature
// answers as /proc/cpuinfo lists it.

#include "loop_test.h"
#include "reference_reader.h"
#include "sample_reader.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> split_features(std::string_view features) {
    std::vector<std::string> names;
    std::string name;
    for (const char c : features) {
        if (c == ',') {
            names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty()) {
        names.push_back(name);
    }
    return names;
}

// The loops of all_tested_loops() but `automatic` that this build and
// processor run (`runs`) or do not, each after a space.
std::string loops_where_available_is(bool runs) {
    std::string names;
    for (const tested_loop& loop : all_tested_loops()) {
        if (loop != scan_loop::automatic && scan_loop_available(loop) == runs) {
            names += std::string(" ") + scan_loop_name(loop);
        }
    }
    return names;
}

// Registered where a loop is expected (expected_loops), named by it: CI
// checks that the test of the loop its test preset expects passed.
class ExpectedLoopTest : public testing::TestWithParam<loop_expectation> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExpectedLoopTest);

TEST_P(ExpectedLoopTest, AutomaticReadsWithIt) {
    const tested_loop used = loop_used_for(scan_loop::automatic);
    std::printf(
        "automatic reads with the %s loop\nthis processor runs:%s\nthis processor lacks:%s\n",
        scan_loop_name(used), loops_where_available_is(true).c_str(),
        loops_where_available_is(false).c_str());
    const loop_expectation& expectation = GetParam();
    const std::string& expected = expectation.name;
    ASSERT_FALSE(expected.empty()) << "no loop is expected: " << expectation.source;
    std::printf("%s expects the %s loop\n", expectation.source.c_str(), expected.c_str());
    const scan_loop_row* row = nullptr;
    for (const scan_loop_row& r : scan_loop_table) {
        if (expected == r.name) {
            row = &r;
        }
    }
    ASSERT_NE(row, nullptr) << expectation.source << " names no loop: " << expected;
    EXPECT_TRUE(scan_loop_available(row->loop))
        << "this build or processor does not run the " << expected << " loop";
    EXPECT_EQ(scan_loop_name(used), expected);
}

INSTANTIATE_TEST_SUITE_P(ScanLoops, ExpectedLoopTest, testing::ValuesIn(expected_loops()),
                         [](const testing::TestParamInfo<loop_expectation>& info) {
                             return info.param.name.empty() ? std::string("none")
                                                            : test_name(info.param.name);
                         });

// On this processor, whatever it is: a loop that runs here reads with
// itself, any other with one that runs here, as chosen for this processor.
TEST(ScanLoops, ALoopThatRunsHereReadsWithItselfAndAnyOtherWithOneThatRuns) {
    for (const tested_loop& asked : all_tested_loops()) {
        const tested_loop used = loop_used_for(asked);
        SCOPED_TRACE(std::string("asked for ") + scan_loop_name(asked) + ", read with " +
                     scan_loop_name(used));
        EXPECT_NE(used, scan_loop::automatic);
        EXPECT_TRUE(scan_loop_available(used));
        if (asked.build == nullptr) {
            EXPECT_EQ(used, loop_to_run(asked.loop).loop);
        }
        if (asked != scan_loop::automatic && scan_loop_available(asked)) {
            EXPECT_EQ(used, asked);
        }
    }
    EXPECT_EQ(loop_used_for(scan_loop::plain), scan_loop::plain);
    EXPECT_EQ(loop_used_for(scan_loop::swar), scan_loop::swar);
}

// ---- processors of known features ----

enum class architecture { x86_64, aarch64_little_endian, other };

constexpr architecture this_build = HANG2WAV_X86_64 ? architecture::x86_64
                                    : HANG2WAV_AARCH64_LITTLE_ENDIAN
                                        ? architecture::aarch64_little_endian
                                        : architecture::other;

// Processors by the widest loop they run: the columns of the table below.
enum processor_kind { runs_avx512, runs_avx2, runs_neon, runs_no_vector_loop, processor_kinds };

// The loop read with when asked for each loop, on each kind of processor.
struct fallback_row {
    scan_loop asked;
    scan_loop reads_with[processor_kinds];
};

using enum scan_loop;
// clang-format off
const fallback_row fallbacks[] = {
    // asked      AVX-512  AVX2   NEON   no vector loop
    {automatic, {avx512, avx2,  neon,  swar}},
    {plain,     {plain,  plain, plain, plain}},
    {swar,      {swar,   swar,  swar,  swar}},
    {avx2,      {avx2,   avx2,  neon,  swar}},
    {avx512,    {avx512, avx2,  neon,  swar}},
    {neon,      {swar,   swar,  neon,  swar}},
};
// clang-format on

struct processor_case {
    const char* name;
    architecture arch;
    // The features it has of those the loops ask for, as cpu_has_feature
    // names them; it lacks every other.
    std::vector<std::string_view> features;
    processor_kind kind;
};

void PrintTo(const processor_case& c, std::ostream* out) {
    *out << c.name;
}

const processor_case processor_cases[] = {
    // CI's emulated processors: qemu-x86_64 -cpu Westmere, -cpu Haswell.
    {"Westmere", architecture::x86_64, {"popcnt"}, runs_no_vector_loop},
    {"Haswell", architecture::x86_64, {"popcnt", "bmi", "bmi2", "avx2"}, runs_avx2},
    // AVX-512 without VBMI, and with VBMI but without VBMI2: no vpcompressb.
    {"Skylake-SP",
     architecture::x86_64,
     {"popcnt", "bmi", "bmi2", "avx2", "avx512f", "avx512bw"},
     runs_avx2},
    {"Cannon Lake",
     architecture::x86_64,
     {"popcnt", "bmi", "bmi2", "avx2", "avx512f", "avx512bw", "avx512vbmi"},
     runs_avx2},
    {"Ice Lake",
     architecture::x86_64,
     {"popcnt", "bmi", "bmi2", "avx2", "avx512f", "avx512bw", "avx512vbmi", "avx512vbmi2"},
     runs_avx512},
    {"AArch64", architecture::aarch64_little_endian, {}, runs_neon},
    {"any other", architecture::other, {}, runs_no_vector_loop},
};

// The processors of this build's architecture: a loop of another is not built.
std::vector<processor_case> processors_of_this_build() {
    std::vector<processor_case> cases;
    for (const processor_case& c : processor_cases) {
        if (c.arch == this_build) {
            cases.push_back(c);
        }
    }
    return cases;
}

class ProcessorTest : public testing::TestWithParam<processor_case> {};

TEST_P(ProcessorTest, EachLoopReadsWithTheOneThisProcessorTakes) {
    const processor_case& processor = GetParam();
    const auto has = [&](std::string_view feature) -> std::optional<bool> {
        return std::find(processor.features.begin(), processor.features.end(), feature) !=
               processor.features.end();
    };
    for (const scan_loop asked : all_scan_loops) {
        const auto row = std::find_if(std::begin(fallbacks), std::end(fallbacks),
                                      [&](const fallback_row& r) { return r.asked == asked; });
        if (row == std::end(fallbacks)) {
            ADD_FAILURE() << "no loop is expected for " << scan_loop_name(asked);
            continue;
        }
        EXPECT_EQ(loop_to_run(asked, has).loop, row->reads_with[processor.kind])
            << "asked for " << scan_loop_name(asked);
    }
}

INSTANTIATE_TEST_SUITE_P(Processors, ProcessorTest, testing::ValuesIn(processors_of_this_build()),
                         case_name<testing::TestParamInfo<processor_case>>);

// ---- the features a loop needs ----

// The processor must have every feature a loop's code is compiled for: the
// check asks for each, and a processor without any one of them does not run
// the loop.
TEST(CpuFeatures, ALoopRunsOnlyWithEveryFeatureItIsCompiledFor) {
    for (const scan_loop_row& row : scan_loop_table) {
        SCOPED_TRACE(std::string(row.name) + " is compiled for \"" + row.features + "\"");
        const std::vector<std::string> features = split_features(row.features);
        std::vector<std::string> asked;
        const auto has_all = [&](std::string_view feature) -> std::optional<bool> {
            asked.emplace_back(feature);
            return true;
        };
        EXPECT_TRUE(has_every_feature(row.features, has_all));
        EXPECT_EQ(asked, features);
        if (row.built) {
            EXPECT_TRUE(loop_runs(row, has_all));
        }
        for (const std::string& missing : features) {
            const auto lacks_one = [&](std::string_view feature) -> std::optional<bool> {
                return feature != missing;
            };
            EXPECT_FALSE(has_every_feature(row.features, lacks_one)) << "without " << missing;
            EXPECT_FALSE(loop_runs(row, lacks_one)) << "without " << missing;
        }
        const auto answers_nothing = [](std::string_view) { return std::optional<bool>{}; };
        EXPECT_EQ(loop_runs(row, answers_nothing), row.built && features.empty());
    }
}

// The loops of this build that need a processor feature, each asked about
// its features; where /proc/cpuinfo describes this processor
// (read_processor_flags), each compared with its flags too.
std::vector<scan_loop> loops_needing_features(bool compared_with_cpuinfo) {
    std::vector<scan_loop> loops;
    if (compared_with_cpuinfo && !read_processor_flags().unusable.empty()) {
        return loops;
    }
    for (const scan_loop_row& row : scan_loop_table) {
        if (row.built && *row.features != '\0') {
            loops.push_back(row.loop);
        }
    }
    return loops;
}

std::string loop_name(const testing::TestParamInfo<scan_loop>& info) {
    return scan_loop_name(info.param);
}

// This build can ask the processor about every feature of each loop; a
// feature it could not ask about would keep its loop from ever running.
class LoopFeatureTest : public testing::TestWithParam<scan_loop> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LoopFeatureTest);

TEST_P(LoopFeatureTest, ThisBuildAsksTheProcessorForEach) {
    const scan_loop_row& row = row_of(GetParam());
    std::string answers;
    for (const std::string& feature : split_features(row.features)) {
        const std::optional<bool> answer = cpu_has_feature(feature);
        EXPECT_TRUE(answer.has_value()) << "the " << row.name << " loop needs " << feature;
        answers += " " + feature + (answer.value_or(false) ? "+" : "-");
    }
    std::printf("this processor's features for the %s loop:%s\n", row.name, answers.c_str());
}

INSTANTIATE_TEST_SUITE_P(CpuFeatures, LoopFeatureTest,
                         testing::ValuesIn(loops_needing_features(false)), loop_name);

// The check answers for each feature of each loop as the flags Linux lists
// in /proc/cpuinfo say: a check that wrongly says no would switch a loop off
// without a word, and the reader would read with a narrower one. Where
// /proc/cpuinfo describes another processor on x86-64 Linux, the expected
// loop's test fails instead (expected_loops).
class ProcCpuinfoTest : public testing::TestWithParam<scan_loop> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProcCpuinfoTest);

TEST_P(ProcCpuinfoTest, TheCheckAnswersAsItsFlags) {
    const processor_flags p = read_processor_flags();
    ASSERT_EQ(p.unusable, "");
    const scan_loop_row& row = row_of(GetParam());
    std::string compared;
    for (const std::string& feature : split_features(row.features)) {
        const bool listed = listed_in(p, feature).value_or(false);
        EXPECT_EQ(cpu_has_feature(feature), std::optional<bool>(listed))
            << "the " << row.name << " loop's " << feature << ", listed as "
            << cpuinfo_flag(feature);
        compared += " " + feature + (listed ? "+" : "-");
    }
    std::printf("%s, by /proc/cpuinfo:%s\n", p.brand.c_str(), compared.c_str());
}

INSTANTIATE_TEST_SUITE_P(CpuFeatures, ProcCpuinfoTest,
                         testing::ValuesIn(loops_needing_features(true)), loop_name);

} // namespace
