// The AVX2 loop: 64-byte blocks from where the last one ended, token by token.

#include "scan.h"

#include <cstring>

#if defined(__x86_64__)

#include <immintrin.h>

#define HANG2WAV_AVX2 __attribute__((target("avx2,bmi,popcnt")))

namespace {

scan_result stop_at(const char* next, std::size_t written, scan_stop stop,
                    const char* plain_end = nullptr) {
    return {next, written, stop, plain_end};
}

// ---- AVX2: blocks of 64 bytes from where the last one ended, token by token ----
//
// A step takes the whole tokens of the block, the ones whose next byte is in
// the block too, and goes on behind the last of them.

// One 64-byte block as bit masks, bit i for byte i.
struct block_classes {
    std::uint64_t digit = 0;
    std::uint64_t space = 0;
    std::uint64_t minus = 0;
    std::uint64_t plus = 0;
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

// The ends of the digit runs whose next byte is in the block too, so that
// the run is known to be a whole token.
std::uint64_t whole_token_ends(std::uint64_t digit) {
    return digit & ~(digit >> 1) & ~last_byte;
}

// Plans the step that takes the tokens ending at `ends` (whole tokens of the
// block, possibly fewer than all of them, always the first ones). The bytes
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
    const std::uint64_t sign = c.minus | c.plus;
    const std::uint64_t other = ~(digit | c.space | sign);
    const std::uint64_t lone_sign = sign & ~(digit >> 1);
    const std::uint64_t two_digits = digit & (digit >> 1);
    const std::uint64_t four_digits = two_digits & (two_digits >> 2);
    const std::uint64_t six_digits = four_digits & (two_digits >> 4);
    plan.unusual = ((other | lone_sign | six_digits) & taken) != 0;
    return plan;
}

// Where a step that found nothing to take leaves the scan.
bool only_space(const block_classes& c) {
    return c.space == all_bytes;
}

HANG2WAV_AVX2 __m256i bytes_between(__m256i v, char low, char high) {
    // Signed compares suffice: both bounds are ASCII, and bytes from 0x80 up
    // compare as negative, below every bound.
    return _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(low - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), v));
}

HANG2WAV_AVX2 std::uint64_t bits_of(__m256i low_half, __m256i high_half) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low_half)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_half)))
               << 32;
}

HANG2WAV_AVX2 block_classes classify_avx2(const char* p) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i blank = _mm256_set1_epi8(' ');
    const __m256i minus = _mm256_set1_epi8('-');
    const __m256i plus = _mm256_set1_epi8('+');
    block_classes c;
    c.digit = bits_of(bytes_between(lo, '0', '9'), bytes_between(hi, '0', '9'));
    c.space = bits_of(_mm256_or_si256(_mm256_cmpeq_epi8(lo, blank), bytes_between(lo, '\t', '\r')),
                      _mm256_or_si256(_mm256_cmpeq_epi8(hi, blank), bytes_between(hi, '\t', '\r')));
    c.minus = bits_of(_mm256_cmpeq_epi8(lo, minus), _mm256_cmpeq_epi8(hi, minus));
    c.plus = bits_of(_mm256_cmpeq_epi8(lo, plus), _mm256_cmpeq_epi8(hi, plus));
    return c;
}

// The magnitude of the token of `length` digits (1 to 5) that ends at `last`.
// Reads the eight bytes up to `last`, up to seven of them before the token.
HANG2WAV_AVX2 std::uint32_t token_magnitude(const char* last, unsigned length) {
    std::uint64_t word;
    std::memcpy(&word, last - 7, sizeof word);
    const std::uint64_t token_bytes = all_bytes << (64 - 8 * length);
    return eight_digits_value(word & 0x0F0F0F0F0F0F0F0F & token_bytes);
}

// Converts the planned tokens into `out`; false when one is out of range.
HANG2WAV_AVX2 bool convert_tokens_avx2(const char* p, const block_plan& plan, std::int16_t* out) {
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

bool cpu_runs_avx2_scan() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
}

HANG2WAV_AVX2 scan_result scan_samples_avx2(const char* next, const char* limit, std::int16_t* out,
                                            std::size_t room) {
    std::size_t written = 0;
    for (;;) {
        if (static_cast<std::size_t>(limit - next) < scan_block_size) {
            return stop_at(next, written, scan_stop::need_input);
        }
        if (room - written < scan_block_samples) {
            return stop_at(next, written, scan_stop::need_room);
        }
        const block_classes c = classify_avx2(next);
        const block_plan plan = plan_block(c, whole_token_ends(c.digit));
        if (plan.taken == 0) {
            if (!only_space(c)) {
                return stop_at(next, written, scan_stop::plain_token);
            }
            next += scan_block_size;
            continue;
        }
        if (plan.unusual || !convert_tokens_avx2(next, plan, out + written)) {
            return stop_at(next, written, scan_stop::plain_block, next + plan.taken);
        }
        written += static_cast<std::size_t>(__builtin_popcountll(plan.ends));
        next += plan.taken;
    }
}

#else

bool cpu_runs_avx2_scan() {
    return false;
}

#endif
