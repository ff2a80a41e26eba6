// The NEON loop: 64-byte blocks from where the last one ended, token by token.

#include "scan.h"

#include <cstring>

#if defined(__aarch64__) && defined(__AARCH64EL__)

#include <arm_neon.h>

namespace {

scan_result stop_at(const char* next, std::size_t written, scan_stop stop,
                    const char* plain_end = nullptr) {
    return {next, written, stop, plain_end};
}

// A step classifies a block with vector compares, turns each class into a
// 64-bit mask, bit i for byte i, and takes the whole tokens of the block, the
// ones whose next byte is in the block too, with bit operations on the
// masks; it goes on behind the last of them.

struct block_classes {
    std::uint64_t digit = 0;
    std::uint64_t minus = 0;
    std::uint64_t sign = 0;  // '-' or '+'
    std::uint64_t other = 0; // neither a digit, a sign nor white space
};

// The tokens a scan step takes from a block.
struct block_plan {
    std::uint64_t ends = 0;     // the last digit of each token taken
    std::uint64_t starts = 0;   // the first digit of each token taken
    std::uint64_t negative = 0; // the starts of the tokens with a minus sign
    unsigned taken = 0;         // bytes taken, up to the last token's end; 0: none
    bool unusual = false;       // the bytes taken need the plain loop
};

constexpr std::uint64_t all_bytes = ~std::uint64_t{0};
constexpr std::uint64_t last_byte = std::uint64_t{1} << 63;

// 0xFF for the bytes from `first` to `first + count - 1`, 0 for the others.
uint8x16_t bytes_in_range(uint8x16_t v, unsigned char first, unsigned char count) {
    return vcltq_u8(vsubq_u8(v, vdupq_n_u8(first)), vdupq_n_u8(count));
}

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

// Two classes as masks at once: lane 0 from `a`, lane 1 from `b`.
uint64x2_t masks_of(const uint8x16x4_t& a, const uint8x16x4_t& b) {
    return vreinterpretq_u64_u8(vpaddq_u8(gather_bits(a), gather_bits(b)));
}

block_classes classify_neon(const char* p) {
    const uint8x16x4_t bytes = vld1q_u8_x4(reinterpret_cast<const std::uint8_t*>(p));
    uint8x16x4_t digit;
    uint8x16x4_t minus;
    uint8x16x4_t sign;
    uint8x16x4_t other;
    for (int k = 0; k < 4; ++k) {
        const uint8x16_t v = bytes.val[k];
        digit.val[k] = bytes_in_range(v, '0', 10);
        minus.val[k] = vceqq_u8(v, vdupq_n_u8('-'));
        sign.val[k] = vorrq_u8(minus.val[k], vceqq_u8(v, vdupq_n_u8('+')));
        const uint8x16_t space =
            vorrq_u8(vceqq_u8(v, vdupq_n_u8(' ')), bytes_in_range(v, '\t', 5)); // \t \n \v \f \r
        other.val[k] = vmvnq_u8(vorrq_u8(vorrq_u8(digit.val[k], sign.val[k]), space));
    }
    const uint64x2_t digit_minus = masks_of(digit, minus);
    const uint64x2_t sign_other = masks_of(sign, other);
    block_classes c;
    c.digit = vgetq_lane_u64(digit_minus, 0);
    c.minus = vgetq_lane_u64(digit_minus, 1);
    c.sign = vgetq_lane_u64(sign_other, 0);
    c.other = vgetq_lane_u64(sign_other, 1);
    return c;
}

// The ends of the digit runs whose next byte is in the block too, so that
// the run is known to be a whole token.
std::uint64_t whole_token_ends(std::uint64_t digit) {
    return digit & ~(digit >> 1) & ~last_byte;
}

// Plans the step that takes the whole tokens ending at `ends`. The bytes
// taken are fine for a scan when they hold only white space, signs that come
// right before a digit, and digit runs of at most five digits.
block_plan plan_block(const block_classes& c, std::uint64_t ends) {
    block_plan plan;
    if (ends == 0) {
        return plan;
    }
    plan.ends = ends;
    plan.taken = 64 - static_cast<unsigned>(__builtin_clzll(ends));
    const std::uint64_t taken = (std::uint64_t{1} << plan.taken) - 1; // plan.taken < 64
    const std::uint64_t digit = c.digit;
    plan.starts = digit & ~(digit << 1) & taken;
    plan.negative = (c.minus << 1) & plan.starts;
    const std::uint64_t lone_sign = c.sign & ~(digit >> 1);
    const std::uint64_t two_digits = digit & (digit >> 1);
    const std::uint64_t four_digits = two_digits & (two_digits >> 2);
    const std::uint64_t six_digits = four_digits & (two_digits >> 4);
    plan.unusual = ((c.other | lone_sign | six_digits) & taken) != 0;
    return plan;
}

bool only_space(const block_classes& c) {
    return (c.digit | c.sign | c.other) == 0;
}

// The magnitude of the token of `length` digits (1 to 5) that ends at `last`.
// Reads the eight bytes up to `last`, up to seven of them before the token.
std::uint32_t token_magnitude(const char* last, unsigned length) {
    std::uint64_t word;
    std::memcpy(&word, last - 7, sizeof word);
    const std::uint64_t token_bytes = all_bytes << (64 - 8 * length);
    return eight_digits_value(word & 0x0F0F0F0F0F0F0F0F & token_bytes);
}

// Converts the planned tokens into `out`; false when one is out of range.
bool convert_tokens(const char* p, const block_plan& plan, std::int16_t* out) {
    std::uint32_t out_of_range = 0;
    std::uint64_t starts = plan.starts;
    for (std::uint64_t ends = plan.ends; ends != 0; ends &= ends - 1, starts &= starts - 1) {
        const auto last = static_cast<unsigned>(__builtin_ctzll(ends));
        const auto first = static_cast<unsigned>(__builtin_ctzll(starts));
        const std::uint32_t magnitude = token_magnitude(p + last, last - first + 1);
        const auto negative = static_cast<std::uint32_t>(plan.negative >> first) & 1;
        out_of_range |= static_cast<std::uint32_t>(magnitude > 32767 + negative);
        *out++ = static_cast<std::int16_t>((magnitude ^ (0 - negative)) + negative);
    }
    return out_of_range == 0;
}

} // namespace

// Advanced SIMD is part of every AArch64 processor.
bool cpu_runs_neon_scan() {
    return true;
}

scan_result scan_samples_neon(const char* next, const char* limit, std::int16_t* out,
                              std::size_t room) {
    std::size_t written = 0;
    for (;;) {
        if (static_cast<std::size_t>(limit - next) < scan_block_size) {
            return stop_at(next, written, scan_stop::need_input);
        }
        if (room - written < scan_block_samples) {
            return stop_at(next, written, scan_stop::need_room);
        }
        const block_classes c = classify_neon(next);
        const block_plan plan = plan_block(c, whole_token_ends(c.digit));
        if (plan.taken == 0) {
            if (!only_space(c)) {
                return stop_at(next, written, scan_stop::plain_token);
            }
            next += scan_block_size;
            continue;
        }
        if (plan.unusual || !convert_tokens(next, plan, out + written)) {
            return stop_at(next, written, scan_stop::plain_block, next + plan.taken);
        }
        written += static_cast<std::size_t>(__builtin_popcountll(plan.ends));
        next += plan.taken;
    }
}

#else

bool cpu_runs_neon_scan() {
    return false;
}

#endif
