// SPDX-License-Identifier: MIT
#pragma once

// How the swar and NEON loops step through the text: in blocks of 64 bytes,
// each from where the last one ended. A step takes the whole tokens of the
// block, the ones whose next byte is in the block too, and goes on behind
// the last of them. The loops differ only in how they classify a block's
// bytes and convert its tokens.

#include "scan.h"

#include <bit>
#include <cstddef>
#include <cstdint>

// The tokens a scan step takes from a block.
struct block_plan {
    std::uint64_t ends = 0; // the last digit of each token taken
    // Bytes taken, up to the last token's end; 0: none. All 64 of a block
    // that goes to the plain loop whole.
    unsigned taken = 0;
    // The bytes taken that need the plain loop; with none taken, those that
    // are not white space. Any of them sends the step to the plain loop.
    std::uint64_t unusual = 0;
};

// Plans the step over a block whose digits are `digit` and whose bytes that
// a scan cannot take are `unusual_bytes` (lone signs; any byte that is no
// digit, white space nor sign). The bytes taken are fine for a scan when
// they hold none of those and no run of six digits.
inline block_plan plan_block(std::uint64_t digit, std::uint64_t unusual_bytes) {
    block_plan plan;
    plan.ends = digit_run_ends(digit) & ~last_block_byte;
    if (plan.ends == 0) {
        plan.unusual = digit | unusual_bytes;
        return plan;
    }
    plan.taken = 64 - static_cast<unsigned>(std::countl_zero(plan.ends));
    const std::uint64_t taken = (std::uint64_t{1} << plan.taken) - 1; // plan.taken < 64
    plan.unusual = (unusual_bytes | six_digit_starts(digit)) & taken;
    return plan;
}

// The plan of a block that goes to the plain loop whole.
inline block_plan plain_block_plan() {
    block_plan plan;
    plan.taken = scan_block_size;
    plan.unusual = ~std::uint64_t{0};
    return plan;
}

// The scan of a block loop. `step(block)` classifies the 64 bytes at `block`
// and gives what the conversion needs, with the block's plan as `.plan`;
// `convert(block, step, out)` stores the planned tokens at `out` and gives
// how many, or 0 when one is out of range. `step` builds its result in one
// return statement: g++ keeps the fields of a result returned from two places
// in memory and reads them back at every block, wider than they were stored,
// which stalls the loop.
template <typename Step, typename Convert>
scan_result scan_blocks(const char* next, const char* limit, std::int16_t* out, std::size_t room,
                        Step step, Convert convert) {
    std::size_t written = 0;
    for (;;) {
        if (static_cast<std::size_t>(limit - next) < scan_block_size) {
            return stop_at(next, written, scan_stop::need_input);
        }
        if (room - written < scan_block_samples) {
            return stop_at(next, written, scan_stop::need_room);
        }
        const auto block = step(next);
        const block_plan& plan = block.plan;
        if (plan.taken == 0) {
            if (plan.unusual != 0) {
                return stop_at(next, written, scan_stop::plain_token);
            }
            next += scan_block_size;
            continue;
        }
        const std::size_t converted = plan.unusual != 0 ? 0 : convert(next, block, out + written);
        if (converted == 0) {
            return stop_at(next, written, scan_stop::plain_block, next + plan.taken);
        }
        written += converted;
        next += plan.taken;
    }
}
