// SPDX-License-Identifier: MIT
#pragma once

// How the AVX2 loop steps through the text: in windows of 64 bytes at a
// fixed stride. Each step owns one part of the text, the 48 bytes
// from where the step before ended, loads a window around it and takes the
// tokens whose last digit it owns; the bytes around the part show the digits
// before it and the byte behind its last token. The steps do not depend on
// each other, so they overlap in the processor. Where a step finds anything
// the plain loop must read, the scan stops behind the last token of the step
// before, and the plain loop reads up to the end of the step's part.

#include "scan.h"

#include <bit>
#include <cstddef>
#include <cstdint>

inline constexpr unsigned window_stride = 48;
// Each token takes a digit and the byte behind it: the most tokens of a part.
inline constexpr unsigned part_tokens = window_stride / 2;
static_assert(scan_block_samples >= part_tokens);

// The steps of one scan.
struct window_walk {
    const char* next; // where the scan began, the first part
    unsigned behind;  // bytes of a window before its part
    // The window after the last step: the steps take the windows whose 64
    // bytes are buffered, with room for their samples.
    const char* end;
    scan_stop stop; // why no more steps follow them: need_input or need_room
};

// The walk of a scan from `next` up to `limit`, with room for `room`
// samples, in windows that begin `behind` bytes before their part. The last
// step has room for scan_block_samples, as many as it may store.
inline window_walk walk_windows(const char* next, unsigned behind, const char* limit,
                                std::size_t room) {
    const auto input = static_cast<std::size_t>(limit - (next - behind));
    const std::size_t by_input =
        input < scan_block_size ? 0 : (input - scan_block_size) / window_stride + 1;
    const std::size_t by_room =
        room < scan_block_samples ? 0 : (room - scan_block_samples) / part_tokens + 1;
    const std::size_t steps = by_input <= by_room ? by_input : by_room;
    return {next, behind, next - behind + steps * window_stride,
            by_input <= by_room ? scan_stop::need_input : scan_stop::need_room};
}

inline const char* first_window(const window_walk& walk) {
    return walk.next - walk.behind;
}

// The loop's own search of the window before a stop: `after_last_token` below.
using resume_function = const char* (*)(const char* window);

// Ends the scan before the step of `window`, with `written` samples stored
// from the steps before it: the next read begins behind their last token.
// With plain_block, the plain loop reads up to the end of the step's part.
inline scan_result stop_before(const window_walk& walk, const char* window, std::size_t written,
                               scan_stop stop, resume_function resume_after) {
    const char* resume =
        window == first_window(walk) ? walk.next : resume_after(window - window_stride);
    const char* plain_end =
        stop == scan_stop::plain_block ? window + walk.behind + window_stride : nullptr;
    return stop_at(resume, written, stop, plain_end);
}

// Where a read may begin with every token of the parts up to the one of
// `window` stored: behind the last white space or token end of the part,
// whose bytes are `part`. Every part that a step took has one: all else fails
// the checks of a step.
inline const char* after_last_token(const char* window, std::uint64_t space, std::uint64_t digit,
                                    std::uint64_t part) {
    const std::uint64_t read_begins = (space | digit_run_ends(digit)) & part;
    return window + 64 - std::countl_zero(read_begins);
}
