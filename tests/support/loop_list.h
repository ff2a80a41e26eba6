// SPDX-License-Identifier: MIT
#pragma once

// The scan loops a test, a fuzz target or a benchmark reads with, one at a
// time: the program's (all_scan_loops in scan_loops.h) and, after them, the
// builds of a loop that only the tests have. On x86-64 that is
// avx512_emulated: src/scan_avx512.cpp built a second time on plain C++ that
// does what its instructions do (immintrin_emulated.h, compiled as the object
// hang2wav_avx512_emulated in CMakeLists.txt here), so that the AVX-512
// loop's code runs on any x86-64 processor.

#include "sample_reader.h"
#include "scan_loops.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#if HANG2WAV_X86_64
// The AVX-512 loop's scan on the emulation of its instructions.
scan_result scan_samples_avx512_emulated(const char* next, const char* limit, std::int16_t* out,
                                         std::size_t room);

// The row of each test build: its `loop` is the program's loop it is a
// build of, its features none (it runs on any processor of its
// architecture). It is no row of the program's table, so no request falls
// back to it; its width, 0, is never read.
inline constexpr scan_loop_row avx512_emulated_row = {
    scan_loop::avx512, 0, "avx512_emulated", true, "", scan_samples_avx512_emulated};
#endif

// One loop to read with: a program loop, asked for as the program asks for
// it (input_stream::loop; the reader may read with another where this
// processor lacks it), or one of the test builds, read with as it is.
struct tested_loop {
    scan_loop loop = scan_loop::automatic;
    const scan_loop_row* build = nullptr; // the test build's row; none for a program loop

    // Implicit, so that a program loop reads as one wherever a tested loop goes.
    tested_loop(scan_loop program_loop) : loop(program_loop) {}
    explicit tested_loop(const scan_loop_row& test_build)
        : loop(test_build.loop), build(&test_build) {}
    bool operator==(const tested_loop&) const = default;
};

// The name in test names and bench tables: "plain", "avx2", "avx512_emulated", ...
inline const char* scan_loop_name(const tested_loop& loop) {
    return loop.build != nullptr ? loop.build->name : scan_loop_name(loop.loop);
}

inline void PrintTo(const tested_loop& loop, std::ostream* out) {
    *out << scan_loop_name(loop);
}

// Whether this build and processor run the loop itself.
inline bool scan_loop_available(const tested_loop& loop) {
    return loop.build != nullptr ? loop_runs(*loop.build, cpu_has_feature)
                                 : scan_loop_available(loop.loop);
}

// The loop's scan function; none for `automatic`, `plain` and a loop not built.
inline scan_function scan_of(const tested_loop& loop) {
    return loop.build != nullptr ? loop.build->scan : row_of(loop.loop).scan;
}

// read_samples on `loop`: a program loop as the program reads with it, a
// test build with itself.
inline void read_samples_on(input_stream& in, sound_clip& clip, const tested_loop& loop,
                            std::size_t storage_limit = max_wav_samples) {
    if (loop.build != nullptr) {
        read_samples_with(in, clip, *loop.build, storage_limit);
    } else {
        in.loop = loop.loop;
        read_samples(in, clip, storage_limit);
    }
}

// Every loop, the program's in the order of their enumeration, then the
// test builds.
inline std::vector<tested_loop> all_tested_loops() {
    std::vector<tested_loop> loops(all_scan_loops.begin(), all_scan_loops.end());
#if HANG2WAV_X86_64
    loops.emplace_back(avx512_emulated_row);
#endif
    return loops;
}

// The loops this build and processor run, `automatic` among them, then the
// test builds that run here: the loops the tests are registered for and the
// fuzz target and the bench read with.
inline std::vector<tested_loop> loops_run_here() {
    std::vector<tested_loop> loops = all_tested_loops();
    std::erase_if(loops, [](const tested_loop& loop) { return !scan_loop_available(loop); });
    return loops;
}

// The same but `automatic`, which reads with one of them.
inline std::vector<tested_loop> loops_run_here_but_automatic() {
    std::vector<tested_loop> loops = loops_run_here();
    std::erase(loops, tested_loop(scan_loop::automatic));
    return loops;
}
