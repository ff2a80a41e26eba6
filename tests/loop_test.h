#pragma once

// A fixture for tests that run once per scan loop: each loop in
// all_scan_loops, skipped where this build or processor lacks it, and
// comparisons of the reader on that loop with the reference reader.

#include "reference_reader.h"
#include "sample_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

inline void PrintTo(scan_loop loop, std::ostream* out) {
    *out << scan_loop_name(loop);
}

// The loops that force one loop each: every loop but `automatic`, which
// takes one of them.
inline std::vector<scan_loop> loops_to_test() {
    std::vector<scan_loop> loops;
    for (const scan_loop loop : all_scan_loops) {
        if (loop != scan_loop::automatic) {
            loops.push_back(loop);
        }
    }
    return loops;
}

inline std::string loop_test_name(const testing::TestParamInfo<scan_loop>& info) {
    return scan_loop_name(info.param);
}

// Empty when the reader on `loop` gives the reference's outcome for `input`
// at every buffer size; otherwise the first buffer size that does not, and how.
inline std::string difference_from_reference(std::string_view input, scan_loop loop,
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
    void check(std::string_view input, scan_loop loop,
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

class LoopTest : public testing::TestWithParam<scan_loop> {
  protected:
    void SetUp() override {
        if (!scan_loop_available(GetParam())) {
            GTEST_SKIP() << "this processor has no " << scan_loop_name(GetParam()) << " loop";
        }
    }
};
