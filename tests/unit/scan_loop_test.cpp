// SPDX-License-Identifier: MIT
// Which loop the reader reads with: the one asked for where this build and
// processor run it, else the widest one below it by vector width; and, when
// CI names one in HANG2WAV_EXPECT_LOOP, the one `automatic` must pick here.

#include "loop_test.h"
#include "reference_reader.h"
#include "sample_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(ScanLoops, AutomaticReadsWithTheExpectedLoop) {
    const scan_loop used = loop_used_for(scan_loop::automatic);
    std::printf("automatic reads with the %s loop\n", scan_loop_name(used));
    const std::string expected = expected_loop_name();
    if (expected.empty()) {
        GTEST_SKIP() << "HANG2WAV_EXPECT_LOOP is not set, so no loop is expected; automatic "
                        "reads with "
                     << scan_loop_name(used);
    }
    const scan_loop_row* row = nullptr;
    for (const scan_loop_row& r : scan_loop_table) {
        if (expected == r.name) {
            row = &r;
        }
    }
    ASSERT_NE(row, nullptr) << "HANG2WAV_EXPECT_LOOP names no loop: " << expected;
    EXPECT_TRUE(scan_loop_available(row->loop))
        << "this build or processor does not run the " << expected << " loop";
    EXPECT_EQ(scan_loop_name(used), expected);
}

// A loop that does not run here falls back to the widest one below it that
// does, down to swar, which runs everywhere; plain stays plain.
TEST(ScanLoops, EachLoopReadsWithItselfOrTheWidestBelowItThatRuns) {
    for (const scan_loop asked : all_scan_loops) {
        const scan_loop used = loop_used_for(asked);
        SCOPED_TRACE(std::string("asked for ") + scan_loop_name(asked) + ", read with " +
                     scan_loop_name(used));
        EXPECT_NE(used, scan_loop::automatic);
        EXPECT_TRUE(scan_loop_available(used));
        EXPECT_LE(row_of(used).width, row_of(asked).width);
        if (asked != scan_loop::automatic && scan_loop_available(asked)) {
            EXPECT_EQ(used, asked);
        }
        for (const scan_loop_row& other : scan_loop_table) {
            if (other.scan != nullptr && other.cpu_runs() && other.width <= row_of(asked).width) {
                EXPECT_LE(other.width, row_of(used).width)
                    << "the " << other.name << " loop runs here and is wider";
            }
        }
    }
    EXPECT_EQ(loop_used_for(scan_loop::plain), scan_loop::plain);
    EXPECT_EQ(loop_used_for(scan_loop::swar), scan_loop::swar);
}

} // namespace
