// SPDX-License-Identifier: MIT
#pragma once

// The scan loops that read_samples can read with, in one table: each loop's
// name, its vector width, whether this processor runs it and its scan
// function. A new loop is an enumerator, its row and its file scan_<set>.cpp.

#include "scan.h"

#include <array>
#include <cstddef>
#include <iterator>

// The scan loop that read_samples uses. `automatic` takes the widest one the
// processor has; a loop the processor lacks falls back to the widest one below
// it, by vector width: AVX-512, AVX2, NEON, then `swar`, the loop that works on
// eight bytes at a time in 64-bit words, runs on every processor and is what
// `automatic` takes where no vector loop runs. `plain` is the token-at-a-time
// loop alone.
enum class scan_loop { automatic, plain, swar, avx2, avx512, neon };

struct scan_loop_row {
    scan_loop loop;
    unsigned width;     // the vector width in bits, by which a loop falls back
    const char* name;   // as written in test names and bench tables
    bool (*cpu_runs)(); // whether this build and this processor run the loop
    scan_function scan; // none for `automatic`, which picks a loop, and `plain`
};

inline bool on_every_processor() {
    return true;
}

// One row per loop, in the order of the enumeration.
inline constexpr scan_loop_row scan_loop_table[] = {
    {scan_loop::automatic, ~0U, "automatic", on_every_processor, nullptr},
    {scan_loop::plain, 0, "plain", on_every_processor, nullptr},
    {scan_loop::swar, 64, "swar", on_every_processor, scan_samples_swar},
    {scan_loop::avx2, 256, "avx2", cpu_runs_avx2_scan, scan_samples_avx2},
    {scan_loop::avx512, 512, "avx512", cpu_runs_avx512_scan, scan_samples_avx512},
    {scan_loop::neon, 128, "neon", cpu_runs_neon_scan, scan_samples_neon},
};

constexpr const scan_loop_row& row_of(scan_loop loop) {
    return scan_loop_table[static_cast<std::size_t>(loop)];
}

static_assert([] {
    for (std::size_t i = 0; i < std::size(scan_loop_table); ++i) {
        if (static_cast<std::size_t>(scan_loop_table[i].loop) != i) {
            return false;
        }
    }
    return true;
}());

// Every scan_loop value, in the order of the enumeration: the tests, the
// fuzz target and the bench run each one from this list.
inline constexpr auto all_scan_loops = [] {
    std::array<scan_loop, std::size(scan_loop_table)> loops{};
    for (std::size_t i = 0; i < loops.size(); ++i) {
        loops[i] = scan_loop_table[i].loop;
    }
    return loops;
}();

// The loop's name as written in test names and bench tables: "plain", "avx2", ...
inline const char* scan_loop_name(scan_loop loop) {
    return row_of(loop).name;
}

// Whether this build and this processor can run `loop` itself.
inline bool scan_loop_available(scan_loop loop) {
    return row_of(loop).cpu_runs();
}

// The loop read_samples reads with when asked for `loop`: the widest one at
// or below its width that this build and this processor run, down to `swar`;
// the plain loop alone when asked for that.
inline const scan_loop_row& loop_to_run(scan_loop loop) {
    const unsigned width = row_of(loop).width;
    const scan_loop_row* picked = &row_of(scan_loop::plain);
    for (const scan_loop_row& row : scan_loop_table) {
        if (row.scan != nullptr && row.width <= width && row.width > picked->width &&
            row.cpu_runs()) {
            picked = &row;
        }
    }
    return *picked;
}
