// SPDX-License-Identifier: MIT
#pragma once

// The scan loops a test or a benchmark forces one at a time.

#include "sample_reader.h"

#include <vector>

// Every loop but `automatic`, which takes one of them.
inline std::vector<scan_loop> loops_to_test() {
    std::vector<scan_loop> loops;
    for (const scan_loop loop : all_scan_loops) {
        if (loop != scan_loop::automatic) {
            loops.push_back(loop);
        }
    }
    return loops;
}
