// SPDX-License-Identifier: MIT
#pragma once

// Fixtures for tests that run once per scan loop: LoopTest for each loop of
// loops_run_here() (or loops_run_here_but_automatic()), LoopCaseTest for
// each loop and each row of a table of cases; and comparisons of the reader
// on a loop with the reference reader. Each test first checks that the
// reader reads with the loop it asked for.
//
// The per-loop tests are instantiated only with the loops this build and
// processor run, when GoogleTest registers them in the process that runs
// them: a loop the processor lacks has no tests here rather than skipped
// ones (under qemu, the emulated processor decides). What catches a loop
// that goes missing is the loop `automatic` must pick here (expected_loops):
// the one the environment variable HANG2WAV_EXPECT_LOOP names where the
// processor is known (CI's test presets state it), else on x86-64 Linux the
// widest loop that the flags of /proc/cpuinfo allow.

#include "loop_list.h"
#include "processor_flags.h"
#include "reader_harness.h"
#include "reference_reader.h"
#include "sample_reader.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

inline void PrintTo(scan_loop loop, std::ostream* out) {
    *out << scan_loop_name(loop);
}

// The loop `automatic` must read with here, and who says so.
struct loop_expectation {
    std::string name;   // as written; empty when none can be told, `source` then says why
    std::string source; // what expects it
};

inline void PrintTo(const loop_expectation& e, std::ostream* out) {
    *out << (e.name.empty() ? "none" : e.name) << " (" << e.source << ")";
}

// The loop `automatic` must read with here, as a list of none or one. None
// where nothing tells: on another architecture or on Windows without
// HANG2WAV_EXPECT_LOOP, or where no loop needs a processor feature. On
// x86-64 Linux one is always expected: /proc/cpuinfo must describe the
// processor, or (under an emulator) HANG2WAV_EXPECT_LOOP name the loop.
inline std::vector<loop_expectation> expected_loops() {
    const char* name = std::getenv("HANG2WAV_EXPECT_LOOP");
    if (name != nullptr && *name != '\0') {
        return {{name, "HANG2WAV_EXPECT_LOOP"}};
    }
    if (!HANG2WAV_X86_64 || on_windows || !some_loop_needs_a_feature()) {
        return {};
    }
    const processor_flags p = read_processor_flags();
    if (!p.unusable.empty()) {
        return {{"", p.unusable + "; under an emulator, HANG2WAV_EXPECT_LOOP names the loop"}};
    }
    const auto listed = [&](std::string_view feature) { return listed_in(p, feature); };
    return {{loop_to_run(scan_loop::automatic, listed).name, "the flags of /proc/cpuinfo"}};
}

// Every case of `cases` where this build and processor run `loop`, else
// none: for the tests of what only that loop's instructions do (the suite
// then needs GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST).
template <typename Cases> auto cases_where_runs(scan_loop loop, const Cases& cases) {
    using Case = std::remove_cvref_t<decltype(*std::begin(cases))>;
    return scan_loop_available(loop) ? std::vector<Case>(std::begin(cases), std::end(cases))
                                     : std::vector<Case>();
}

inline std::string loop_test_name(const testing::TestParamInfo<tested_loop>& info) {
    return scan_loop_name(info.param);
}

// Empty when the reader on `loop` gives the reference's outcome for `input`
// at every buffer size; otherwise the first buffer size that does not, and how.
inline std::string difference_from_reference(std::string_view input, const tested_loop& loop,
                                             std::initializer_list<std::size_t> buffer_sizes) {
    const reading_outcome expected = read_reference(input);
    for (const std::size_t buffer_size : buffer_sizes) {
        const std::string difference =
            first_difference(read_with_stream(input, buffer_size, loop), expected);
        if (!difference.empty()) {
            return "buffer size " + std::to_string(buffer_size) + ": " + difference;
        }
    }
    return "";
}

// Counts the inputs of a test that the reader gets wrong and keeps the first
// few, so that a loop that is wrong everywhere still gives a short report.
struct difference_tally {
    static constexpr int shown_at_most = 5;
    int inputs = 0;
    int differing = 0;
    std::string shown;

    // `what` names the input; it is called only when the input differs.
    template <typename Describe>
    void check(std::string_view input, const tested_loop& loop,
               std::initializer_list<std::size_t> buffer_sizes, Describe what) {
        ++inputs;
        const std::string difference = difference_from_reference(input, loop, buffer_sizes);
        if (difference.empty()) {
            return;
        }
        if (++differing <= shown_at_most) {
            shown += "\n  " + std::string(what()) + ", " + difference;
        }
    }
    std::string report() const {
        return std::to_string(differing) + " of " + std::to_string(inputs) +
               " inputs differ from the reference; the first:" + shown;
    }
};

// Checks that the reader reads with `loop` when asked for it (`automatic`:
// with a loop that runs here).
inline void expect_reads_with(const tested_loop& loop) {
    ASSERT_TRUE(scan_loop_available(loop))
        << "this build or processor does not run the " << scan_loop_name(loop) << " loop";
    const tested_loop used = loop_used_for(loop);
    if (loop == scan_loop::automatic) {
        ASSERT_TRUE(used != scan_loop::automatic && scan_loop_available(used))
            << "automatic read with " << scan_loop_name(used);
    } else {
        ASSERT_EQ(used, loop) << "asked for the " << scan_loop_name(loop) << " loop";
    }
}

class LoopTest : public testing::TestWithParam<tested_loop> {
  protected:
    void SetUp() override { expect_reads_with(GetParam()); }
};

// Instantiated with testing::Combine(testing::ValuesIn(cases),
// testing::ValuesIn(loops_run_here())).
template <typename Case>
class LoopCaseTest : public testing::TestWithParam<std::tuple<Case, tested_loop>> {
  protected:
    const Case& test_case() const { return std::get<0>(this->GetParam()); }
    const tested_loop& loop() const { return std::get<1>(this->GetParam()); }
    void SetUp() override { expect_reads_with(loop()); }
};

// Names each case of a LoopCaseTest by its row's `name` and its loop.
template <typename Case>
std::string loop_case_name(const testing::TestParamInfo<std::tuple<Case, tested_loop>>& info) {
    return test_name(std::get<0>(info.param).name) + "_on_" +
           scan_loop_name(std::get<1>(info.param));
}
