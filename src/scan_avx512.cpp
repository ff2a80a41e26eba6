// SPDX-License-Identifier: MIT
// The AVX-512 loop: 64-byte windows at a fixed stride, 16 tokens per vector.

#include "scan_loops.h"

#if HANG2WAV_X86_64

#include "scan_windows.h"

// The tests build this file a second time, as scan_samples_avx512_emulated,
// on an emulation of these instructions that runs on any processor
// (tests/support/avx512_emulated.h): the one place that differs.
#if defined(HANG2WAV_AVX512_EMULATED)
#include "avx512_emulated.h"
#else
#include <immintrin.h>
#define HANG2WAV_AVX512 HANG2WAV_TARGET(avx512)
#endif

#include <bit>
// g++ 12 warns about the intentionally undefined inputs inside its own
// AVX-512 intrinsics (fixed in g++ 13); there is nothing to fix in our code.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// ---- AVX-512: windows of 64 bytes at a fixed stride, 16 tokens per vector ----
//
// Each step (scan_windows.h) loads the 64 bytes from 8 before its part of
// the text. The 8 bytes before hold the first digits of a token that began
// in the part before; the 8 after show the byte behind the last token and
// any long run.

constexpr unsigned window_behind = 8;
constexpr std::uint64_t window_owned = ((std::uint64_t{1} << window_stride) - 1) << window_behind;
static_assert(window_behind <= scan_lookbehind && window_behind + window_stride + 8 == 64);
// A step stores up to two vectors of 16 samples.
static_assert(scan_block_samples >= 32);

struct avx512_constants {
    alignas(64) unsigned char byte_index[64];    // 0, 1, ..., 63
    alignas(64) unsigned char lane_token[2][64]; // byte 4k+j: token 16g+k, for group g
    alignas(64) signed char last_four[64];       // byte 4k+j: j-3
    alignas(64) signed char fifth_digit[64];     // byte 4k: -4, the others -64
};

constexpr avx512_constants make_avx512_constants() {
    avx512_constants k{};
    for (int i = 0; i < 64; ++i) {
        k.byte_index[i] = static_cast<unsigned char>(i);
        for (int group = 0; group < 2; ++group) {
            k.lane_token[group][i] = static_cast<unsigned char>(16 * group + i / 4);
        }
        k.last_four[i] = static_cast<signed char>(i % 4 - 3);
        k.fifth_digit[i] = static_cast<signed char>(i % 4 == 0 ? -4 : -64);
    }
    return k;
}

constexpr avx512_constants avx512_k = make_avx512_constants();

HANG2WAV_AVX512 __m512i load_constant(const void* bytes) {
    return _mm512_load_si512(bytes);
}

// The tokens of one window, as byte positions: one byte per token, in order.
struct window_tokens {
    __m512i ends;   // last digit
    __m512i starts; // first digit
    std::uint32_t negative;
    std::uint32_t valid;
};

// Converts tokens 16g..16g+15 of the window into `out`, one 32-bit lane per
// token; `digit_values` holds every byte of the window less '0'. Returns the
// lanes out of range.
HANG2WAV_AVX512 __mmask16 convert_group_avx512(int group, const window_tokens& t,
                                               __m512i digit_values, std::int16_t* out) {
    const __m512i spread = load_constant(avx512_k.lane_token[group]);
    const __m512i ends = _mm512_permutexvar_epi8(spread, t.ends);
    const __m512i starts = _mm512_permutexvar_epi8(spread, t.starts);
    // Lane k takes token k's last four digits, and apart its fifth last;
    // bytes before the token's first digit stay zero.
    const __m512i four = _mm512_add_epi8(ends, load_constant(avx512_k.last_four));
    const __m512i fifth = _mm512_add_epi8(ends, load_constant(avx512_k.fifth_digit));
    const __m512i low_digits =
        _mm512_maskz_permutexvar_epi8(_mm512_cmpge_epi8_mask(four, starts), four, digit_values);
    const __m512i high_digit =
        _mm512_maskz_permutexvar_epi8(_mm512_cmpge_epi8_mask(fifth, starts), fifth, digit_values);
    const __m512i pairs = _mm512_maddubs_epi16(low_digits, _mm512_set1_epi16(0x010A)); // 10, 1
    const __m512i magnitude =
        _mm512_add_epi32(_mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064)), // 100, 1
                         _mm512_madd_epi16(high_digit, _mm512_set1_epi32(10000)));
    const auto negative = static_cast<__mmask16>(t.negative >> (16 * group));
    const auto valid = static_cast<__mmask16>(t.valid >> (16 * group));
    const __m512i largest =
        _mm512_mask_blend_epi32(negative, _mm512_set1_epi32(32767), _mm512_set1_epi32(32768));
    const __mmask16 out_of_range = _mm512_mask_cmpgt_epu32_mask(valid, magnitude, largest);
    const __m512i value =
        _mm512_mask_sub_epi32(magnitude, negative, _mm512_setzero_si512(), magnitude);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::ptrdiff_t{16} * group),
                        _mm512_cvtepi32_epi16(value));
    return out_of_range;
}

struct window_classes {
    std::uint64_t digit;
    std::uint64_t space;
    std::uint64_t minus;
    std::uint64_t sign;
};

HANG2WAV_AVX512 window_classes classify_avx512(__m512i bytes, __m512i digit_values) {
    window_classes c;
    c.digit = _mm512_cmplt_epu8_mask(digit_values, _mm512_set1_epi8(10));
    c.space =
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) |
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')), _mm512_set1_epi8(5));
    c.minus = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-'));
    c.sign = c.minus | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('+'));
    return c;
}

HANG2WAV_AVX512 const char* resume_after(const char* window) {
    const __m512i bytes = _mm512_loadu_si512(window);
    const window_classes c = classify_avx512(bytes, _mm512_sub_epi8(bytes, _mm512_set1_epi8('0')));
    return after_last_token(window, c.space, c.digit, window_owned);
}

} // namespace

HANG2WAV_AVX512 scan_result scan_samples_avx512(const char* next, const char* limit,
                                                std::int16_t* out, std::size_t room) {
    const __m512i byte_index = load_constant(avx512_k.byte_index);
    const window_walk walk = walk_windows(next, window_behind, limit, room);
    const char* window = first_window(walk);
    std::size_t written = 0;
    for (; window != walk.end; window += window_stride) {
        const __m512i bytes = _mm512_loadu_si512(window);
        const __m512i digit_values = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
        const window_classes c = classify_avx512(bytes, digit_values);

        const std::uint64_t run_ends = digit_run_ends(c.digit);
        const std::uint64_t run_starts = c.digit & ~(c.digit << 1);
        const std::uint64_t ends = run_ends & window_owned;
        // The runs that ended before the owned part are no tokens of this
        // window: drop their starts, the first ones.
        const auto runs_behind = static_cast<unsigned>(
            std::popcount(run_ends & ((std::uint64_t{1} << window_behind) - 1)));
        const std::uint64_t starts =
            run_starts & ~_pdep_u64((std::uint64_t{1} << runs_behind) - 1, run_starts);

        // Anything but white space, signs right before a digit and runs of
        // at most five digits goes the plain way.
        const std::uint64_t other = ~(c.digit | c.space | c.sign);
        const bool unusual =
            ((other | lone_signs(c.sign, c.digit) | six_digit_starts(c.digit)) & window_owned) != 0;

        // At most 24 tokens: each takes a digit and the byte behind it.
        const auto count = static_cast<unsigned>(std::popcount(ends));
        window_tokens t;
        t.ends = _mm512_maskz_compress_epi8(ends, byte_index);
        t.starts = _mm512_maskz_compress_epi8(starts, byte_index);
        t.negative = static_cast<std::uint32_t>(_pext_u64((c.minus << 1) & starts, starts));
        t.valid = (std::uint32_t{1} << count) - 1;
        std::int16_t* to = out + written;
        __mmask16 out_of_range = convert_group_avx512(0, t, digit_values, to);
        if (count > 16) {
            out_of_range |= convert_group_avx512(1, t, digit_values, to);
        }
        if (unusual || out_of_range != 0) {
            return stop_before(walk, window, written, scan_stop::plain_block, resume_after);
        }
        written += count;
    }
    return stop_before(walk, window, written, walk.stop, resume_after);
}

#endif
