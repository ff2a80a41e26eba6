// SPDX-License-Identifier: MIT
// The NEON loop: 64-byte blocks from where the last one ended (scan_blocks.h),
// tokens four at a time.

#include "scan_loops.h"

#if HANG2WAV_AARCH64_LITTLE_ENDIAN

#include "scan_blocks.h"

#include <arm_neon.h>

#include <bit>

namespace {

// A step classifies the bytes of a block by two table lookups, marks in the
// vector the bytes a scan cannot take, and turns that and the digits into
// 64-bit masks, bit i for byte i, for the plan of scan_blocks.h.

struct block_classes {
    std::uint64_t digit = 0;
    // Bytes that are neither white space, a digit, nor a sign right before a
    // digit; byte 63 counts as a lone sign whatever follows.
    std::uint64_t stray = 0;
};

// A byte's classes are the bits its high half and its low half both have in
// these tables; white space takes two bits, as its bytes share no half.
constexpr std::uint8_t class_digit = 1;
constexpr std::uint8_t class_blank = 2;         // ' '
constexpr std::uint8_t class_control_space = 4; // \t \n \v \f \r
constexpr std::uint8_t class_sign = 8;          // '+' '-'

struct class_tables {
    std::uint8_t high[16];
    std::uint8_t low[16];
};

constexpr class_tables make_class_tables() {
    class_tables t{};
    t.high[0x0] = class_control_space;
    t.high[0x2] = class_blank | class_sign;
    t.high[0x3] = class_digit;
    for (int i = 0; i <= 9; ++i) {
        t.low[i] = class_digit;
    }
    t.low[' ' & 0xF] |= class_blank;
    for (int c = '\t'; c <= '\r'; ++c) {
        t.low[c & 0xF] |= class_control_space;
    }
    t.low['+' & 0xF] |= class_sign;
    t.low['-' & 0xF] |= class_sign;
    return t;
}

constexpr class_tables tables = make_class_tables();

// Weighs the 64 compare results of `m` (0xFF or 0) by their bit in a byte
// and adds them up in pairs twice: bytes 4k to 4k+3 of the result hold
// `m.val[k]`, four results each; one more pairwise addition gives its mask.
uint8x16_t gather_bits(const uint8x16x4_t& m) {
    static constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t w = vld1q_u8(weights);
    const uint8x16_t low = vpaddq_u8(vandq_u8(m.val[0], w), vandq_u8(m.val[1], w));
    const uint8x16_t high = vpaddq_u8(vandq_u8(m.val[2], w), vandq_u8(m.val[3], w));
    return vpaddq_u8(low, high);
}

block_classes classify_neon(const char* p) {
    const uint8x16x4_t bytes = vld1q_u8_x4(reinterpret_cast<const std::uint8_t*>(p));
    const uint8x16_t high_table = vld1q_u8(tables.high);
    const uint8x16_t low_table = vld1q_u8(tables.low);
    uint8x16x4_t classes;
    uint8x16x4_t digit;
    for (int k = 0; k < 4; ++k) {
        const uint8x16_t v = bytes.val[k];
        classes.val[k] = vandq_u8(vqtbl1q_u8(high_table, vshrq_n_u8(v, 4)),
                                  vqtbl1q_u8(low_table, vandq_u8(v, vdupq_n_u8(0x0F))));
        digit.val[k] = vtstq_u8(classes.val[k], vdupq_n_u8(class_digit));
    }
    uint8x16x4_t stray;
    for (int k = 0; k < 4; ++k) {
        const uint8x16_t digit_next =
            vextq_u8(digit.val[k], k < 3 ? digit.val[k + 1] : vdupq_n_u8(0), 1);
        const uint8x16_t sign = vtstq_u8(classes.val[k], vdupq_n_u8(class_sign));
        stray.val[k] =
            vorrq_u8(vceqq_u8(classes.val[k], vdupq_n_u8(0)), vbicq_u8(sign, digit_next));
    }
    const uint64x2_t masks =
        vreinterpretq_u64_u8(vpaddq_u8(gather_bits(digit), gather_bits(stray)));
    return {vgetq_lane_u64(masks, 0), vgetq_lane_u64(masks, 1)};
}

// A block's plan; its conversion needs nothing more.
struct neon_block {
    block_plan plan;
};

neon_block plan_neon_block(const char* p) {
    const block_classes c = classify_neon(p);
    return {plan_block(c.digit, c.stray)};
}

// Tokens are converted four at a time, two to a vector: each is taken as the
// eight bytes that end at its last digit, reversed so that the last digit
// comes first. The digits are the run of digit bytes from there, and the byte
// after the run is the token's sign, if any: a token taken has at most five
// digits, so that byte lies in the eight. Up to seven of them lie before
// the block, in the bytes a scan may read behind `next`; where a read
// begins, the byte before is never the sign of a token.

struct token_values {
    uint64x2_t value;        // the signed value, modulo 2^64
    uint64x2_t out_of_range; // all ones for a value outside the 16-bit range
};

token_values convert_two(const char* last0, const char* last1) {
    const uint8x16_t bytes =
        vrev64q_u8(vcombine_u8(vld1_u8(reinterpret_cast<const std::uint8_t*>(last0 - 7)),
                               vld1_u8(reinterpret_cast<const std::uint8_t*>(last1 - 7))));
    const uint8x16_t values = vsubq_u8(bytes, vdupq_n_u8('0'));
    const uint64x2_t digit = vreinterpretq_u64_u8(vcltq_u8(values, vdupq_n_u8(10)));
    // The token's digits: the bytes from the first up to the first that is no digit.
    const uint64x2_t run = vbicq_u64(digit, vaddq_u64(digit, vdupq_n_u64(1)));
    const uint64x2_t after_run = vbicq_u64(vshlq_n_u64(run, 8), run);
    const uint64x2_t minus = vreinterpretq_u64_u8(vceqq_u8(bytes, vdupq_n_u8('-')));
    const uint64x2_t negative = vtstq_u64(minus, after_run); // all ones or zero

    // Digit values by weight: byte k holds the digit of 10^k.
    const uint8x16_t digits = vandq_u8(values, vreinterpretq_u8_u64(run));
    static constexpr std::uint8_t tens[16] = {1, 10, 1, 10, 1, 10, 1, 10,
                                              1, 10, 1, 10, 1, 10, 1, 10};
    static constexpr std::uint16_t hundreds[8] = {1, 100, 1, 100, 1, 100, 1, 100};
    static constexpr std::uint32_t ten_thousands[4] = {1, 10000, 1, 10000};
    const uint16x8_t pairs = vpaddlq_u8(vmulq_u8(digits, vld1q_u8(tens)));
    const uint32x4_t fours = vpaddlq_u16(vmulq_u16(pairs, vld1q_u16(hundreds)));
    const uint64x2_t magnitude = vpaddlq_u32(vmulq_u32(fours, vld1q_u32(ten_thousands)));

    // 32767 for a positive value, 32768 for a negative one.
    const uint64x2_t largest = vsubq_u64(vdupq_n_u64(32767), negative);
    return {vsubq_u64(veorq_u64(magnitude, negative), negative), vcgtq_u64(magnitude, largest)};
}

// The position of the next token end in `ends`, which it clears; `previous`
// when none is left.
std::size_t next_end(std::uint64_t& ends, std::size_t previous) {
    const auto last = static_cast<std::size_t>(std::countr_zero(ends));
    ends &= ends - 1;
    return last == 64 ? previous : last;
}

// Converts the planned tokens into `out`; gives how many, or 0 when one is
// out of range. Stores the samples of a whole group of four, up to three of
// them beyond the tokens: a block has at most 32 tokens, and the room is for 32.
std::size_t convert_tokens(const char* p, const neon_block& block, std::int16_t* out) {
    uint64x2_t out_of_range = vdupq_n_u64(0);
    for (std::uint64_t ends = block.plan.ends; ends != 0; out += 4) {
        const std::size_t a = next_end(ends, 0);
        const std::size_t b = next_end(ends, a);
        const std::size_t c = next_end(ends, b);
        const std::size_t d = next_end(ends, c);
        const token_values ab = convert_two(p + a, p + b);
        const token_values cd = convert_two(p + c, p + d);
        out_of_range = vorrq_u64(out_of_range, vorrq_u64(ab.out_of_range, cd.out_of_range));
        const uint32x4_t four = vcombine_u32(vmovn_u64(ab.value), vmovn_u64(cd.value));
        vst1_s16(out, vreinterpret_s16_u16(vmovn_u32(four)));
    }
    return vmaxvq_u32(vreinterpretq_u32_u64(out_of_range)) == 0
               ? static_cast<std::size_t>(std::popcount(block.plan.ends))
               : 0;
}

} // namespace

// Advanced SIMD is part of every AArch64 processor: the loop needs no feature.
scan_result scan_samples_neon(const char* next, const char* limit, std::int16_t* out,
                              std::size_t room) {
    return scan_blocks(next, limit, out, room, plan_neon_block, convert_tokens);
}

#endif
