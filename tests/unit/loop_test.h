// SPDX-License-Identifier: MIT
#pragma once

// Fixtures for tests that run once per scan loop: LoopTest for each loop of
// all_tested_loops() (or loops_to_test()), LoopCaseTest for each loop and each
// row of a table of cases, both skipped where this build or processor lacks
// the loop; and comparisons of the reader on a loop with the reference reader.
// Each test first checks that the reader reads with the loop it asked for.
//
// The loop that `automatic` must pick here is the one CI names in the
// environment variable HANG2WAV_EXPECT_LOOP where it knows the processor (an
// emulated one), else on x86-64 Linux the widest loop that the flags of
// /proc/cpuinfo allow: that loop's tests then fail where the reader finds
// the processor lacking it, instead of skipping.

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
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

inline void PrintTo(scan_loop loop, std::ostream* out) {
    *out << scan_loop_name(loop);
}

// The loop `automatic` must read with here, and who says so.
struct loop_expectation {
    std::string name;   // as written; empty when none is expected
    std::string source; // what expects it, or why none is expected
};

inline loop_expectation expected_loop() {
    const char* name = std::getenv("HANG2WAV_EXPECT_LOOP");
    if (name != nullptr && *name != '\0') {
        return {name, "HANG2WAV_EXPECT_LOOP"};
    }
    const processor_flags p = read_processor_flags();
    if (!p.unusable.empty()) {
        return {"", "HANG2WAV_EXPECT_LOOP is not set, so no loop is expected, nor from "
                    "/proc/cpuinfo: " +
                        p.unusable};
    }
    const auto listed = [&](std::string_view feature) { return listed_in(p, feature); };
    return {loop_to_run(scan_loop::automatic, listed).name, "the flags of /proc/cpuinfo"};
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

// Skips the running test where `loop` is not there to run, unless
// HANG2WAV_EXPECT_LOOP names it; otherwise checks that the reader reads with
// `loop` when asked for it (`automatic`: with a loop that runs here).
inline void skip_unless_available(const tested_loop& loop) {
    if (!scan_loop_available(loop)) {
        const loop_expectation expected = expected_loop();
        ASSERT_NE(expected.name, scan_loop_name(loop))
            << expected.source << " expects the " << scan_loop_name(loop)
            << " loop, which this build or processor does not run";
        GTEST_SKIP() << "this processor has no " << scan_loop_name(loop) << " loop";
    }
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
    void SetUp() override { skip_unless_available(GetParam()); }
};

// Instantiated with testing::Combine(testing::ValuesIn(cases), testing::ValuesIn(loops)).
template <typename Case>
class LoopCaseTest : public testing::TestWithParam<std::tuple<Case, tested_loop>> {
  protected:
    const Case& test_case() const { return std::get<0>(this->GetParam()); }
    const tested_loop& loop() const { return std::get<1>(this->GetParam()); }
    void SetUp() override { skip_unless_available(loop()); }
};

// Names each case of a LoopCaseTest by its row's `name` and its loop.
template <typename Case>
std::string loop_case_name(const testing::TestParamInfo<std::tuple<Case, tested_loop>>& info) {
    return test_name(std::get<0>(info.param).name) + "_on_" +
           scan_loop_name(std::get<1>(info.param));
}
