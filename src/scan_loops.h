// SPDX-License-Identifier: MIT
#pragma once

// The scan loops that read_samples can read with, in one table: each loop's
// name, its vector width, whether this build has it, the processor features
// it needs and its scan function.
//
// A new loop, <name>, takes (the developer guide, docs/development.md, links
// here; a loop added this way runs its per-loop tests):
//   1. Its row in HANG2WAV_SCAN_LOOPS below and its features line
//      HANG2WAV_FEATURES_<name>, as a target attribute lists them ("" where
//      the build's baseline suffices). `built` is a macro of scan.h; a loop
//      for an instruction set that has none yet adds it there, the one place
//      that tests the target.
//   2. Each feature of that line that no loop asked for before: its line in
//      cpu_has_feature (scan_loops.cpp; a name that is no identifier, such as
//      sse4.2, which clang-format splits in the macro, needs a plain `if`),
//      on an architecture without one its way of asking; else the loop never
//      runs (CpuFeatures/LoopFeatureTest.ThisBuildAsksTheProcessorForEach
//      fails). Where /proc/cpuinfo spells the feature otherwise (sse4_2),
//      its line in cpuinfo_flag (tests/unit/processor_flags.h).
//   3. Its file src/scan_<name>.cpp: it includes this header, compiles to
//      nothing unless the row's `built` holds (`#if` on the same macro), and
//      defines scan_samples_<name>, with HANG2WAV_TARGET(<name>) where it
//      needs features; a loop of 8 or 16 bytes a step may build on the
//      block driver of scan_blocks.h. Its line in scan_loop_sources in
//      CMakeLists.txt.
//   4. tests/unit/scan_loop_test.cpp: its row in the table `fallbacks` (the
//      loop each kind of processor reads with when asked for it, written by
//      hand), and its features in the processor_cases that have them; where
//      it opens a new kind of processor, a column there and a processor_case
//      of that kind (on a new architecture, an `architecture` value too).
//   5. Its line in the table of loops in docs/development.md (The scan loops).
//   6. CMakePresets.json, where a processor CI knows reads with it: the
//      HANG2WAV_EXPECT_LOOP of a Debian architecture's test preset, or (an
//      x86-64 loop) a hidden test preset emulated-CPU for the qemu -cpu
//      model that has its features, expecting it.
// The enumerator, the declaration, the run-time check, the test names, the
// per-loop tests (registered only where the loop runs), the fuzz target's
// and the bench's lists follow from the row (the fuzz target runs every loop
// on every input).

#include "scan.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

// The processor features each loop is compiled for, as a target attribute
// lists them: HANG2WAV_TARGET compiles the loop's functions for these, and
// the loop runs only on a processor that has every one of them.
#define HANG2WAV_FEATURES_swar ""
#define HANG2WAV_FEATURES_avx2 "avx2,bmi,popcnt"
#define HANG2WAV_FEATURES_avx512 "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"
#define HANG2WAV_FEATURES_neon ""

// Compiles a function of the loop `name` for its features.
#define HANG2WAV_TARGET(name) __attribute__((target(HANG2WAV_FEATURES_##name)))

// The loops with a scan of their own, one row each: LOOP(name, width, built)
//   name:  the loop as written in test names and bench tables, the
//          enumerator scan_loop::<name> and the function scan_samples_<name>;
//   width: the vector width in bits, by which a loop falls back;
//   built: 1 where this build has the loop, else 0 (a macro of scan.h).
#define HANG2WAV_SCAN_LOOPS(LOOP)                                                                  \
    LOOP(swar, 64, 1)                                                                              \
    LOOP(avx2, 256, HANG2WAV_X86_64)                                                               \
    LOOP(avx512, 512, HANG2WAV_X86_64)                                                             \
    LOOP(neon, 128, HANG2WAV_AARCH64_LITTLE_ENDIAN)

// The scan loop that read_samples uses: `automatic` picks one for this
// processor and any loop it lacks reads with another (loop_to_run, below);
// `plain` is the token-at-a-time loop alone; `swar`, eight bytes at a time in
// 64-bit words, runs on every processor.
#define HANG2WAV_ENUMERATOR(name, width, built) name,
enum class scan_loop { automatic, plain, HANG2WAV_SCAN_LOOPS(HANG2WAV_ENUMERATOR) };
#undef HANG2WAV_ENUMERATOR

// The scan of each loop, defined in its file where the build has the loop.
#define HANG2WAV_DECLARE_SCAN(name, width, built)                                                  \
    scan_result scan_samples_##name(const char* next, const char* limit, std::int16_t* out,        \
                                    std::size_t room);
HANG2WAV_SCAN_LOOPS(HANG2WAV_DECLARE_SCAN)
#undef HANG2WAV_DECLARE_SCAN

// The scan function of a row: scan_samples_<name> where `built` is 1, none
// where it is 0 (the loop's file then defines nothing, and the row names no
// function).
#define HANG2WAV_SCAN_OF(built, name) HANG2WAV_SCAN_OF_EXPANDED(built, name)
#define HANG2WAV_SCAN_OF_EXPANDED(built, name) HANG2WAV_SCAN_OF_##built(name)
#define HANG2WAV_SCAN_OF_1(name) scan_samples_##name
#define HANG2WAV_SCAN_OF_0(name) nullptr

struct scan_loop_row {
    scan_loop loop;
    unsigned width;       // the vector width in bits, by which a loop falls back
    const char* name;     // as written in test names and bench tables
    bool built;           // whether this build has the loop
    const char* features; // the processor features it needs, comma-separated; "" for none
    scan_function scan;   // none for `automatic`, which picks a loop, `plain`, and a loop not built
};

// One row per loop, in the order of the enumeration.
#define HANG2WAV_ROW(name, width, built)                                                           \
    {scan_loop::name,                                                                              \
     width,                                                                                        \
     #name,                                                                                        \
     (built) != 0,                                                                                 \
     HANG2WAV_FEATURES_##name,                                                                     \
     HANG2WAV_SCAN_OF(built, name)},
inline constexpr scan_loop_row scan_loop_table[] = {
    {scan_loop::automatic, ~0U, "automatic", true, "", nullptr},
    {scan_loop::plain, 0, "plain", true, "", nullptr},
    HANG2WAV_SCAN_LOOPS(HANG2WAV_ROW)};
#undef HANG2WAV_ROW
#undef HANG2WAV_SCAN_OF
#undef HANG2WAV_SCAN_OF_EXPANDED
#undef HANG2WAV_SCAN_OF_1
#undef HANG2WAV_SCAN_OF_0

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
// fuzz target and the bench run each one from this list (with the tests'
// own builds of a loop, tests/support/loop_list.h).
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

// This processor's answer when asked for one feature, by its name as a
// target attribute writes it: whether it has it; none for a feature this
// build cannot ask about (scan_loops.cpp).
std::optional<bool> cpu_has_feature(std::string_view feature);

// Whether a processor that answers as `has` does (as cpu_has_feature) has
// every feature of `features`, a comma-separated list; one it gives no
// answer for counts as missing.
template <typename Has> bool has_every_feature(std::string_view features, Has has) {
    while (!features.empty()) {
        const std::size_t comma = features.find(',');
        if (!has(features.substr(0, comma)).value_or(false)) {
            return false;
        }
        features = comma == std::string_view::npos ? "" : features.substr(comma + 1);
    }
    return true;
}

// Whether this build and a processor that answers as `has` does run the loop
// of `row`.
template <typename Has> bool loop_runs(const scan_loop_row& row, Has has) {
    return row.built && has_every_feature(row.features, has);
}

// Whether this build and this processor can run `loop` itself.
inline bool scan_loop_available(scan_loop loop) {
    return loop_runs(row_of(loop), cpu_has_feature);
}

// The loop read_samples reads with when asked for `loop` on a processor that
// answers as `has` does: the widest one at or below its width that this
// build and that processor run, down to `swar`; the plain loop alone when
// asked for that. `automatic` asks for the widest of all, so AVX-512, AVX2,
// NEON and `swar` in that order: on x86-64 without AVX-512 `avx512` reads
// with `avx2`, on AArch64 `avx2` and `avx512` with `neon`, and `neon` with
// `swar` on x86-64. This is the one statement of that order.
template <typename Has> const scan_loop_row& loop_to_run(scan_loop loop, Has has) {
    const unsigned width = row_of(loop).width;
    const scan_loop_row* picked = &row_of(scan_loop::plain);
    for (const scan_loop_row& row : scan_loop_table) {
        if (row.scan != nullptr && row.width <= width && row.width > picked->width &&
            loop_runs(row, has)) {
            picked = &row;
        }
    }
    return *picked;
}

// The loop read_samples reads with on this processor.
inline const scan_loop_row& loop_to_run(scan_loop loop) {
    return loop_to_run(loop, cpu_has_feature);
}
