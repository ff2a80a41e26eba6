// SPDX-License-Identifier: MIT
// The AVX2 loop: 64-byte windows at a fixed stride, four tokens per vector.

#include "scan_loops.h"

#if HANG2WAV_X86_64

#include "scan_windows.h"

#include <immintrin.h>

#include <bit>
#include <cstring>

#define HANG2WAV_AVX2 HANG2WAV_TARGET(avx2)
// The helpers of a step, inlined into it: a call would spill the vectors.
#define HANG2WAV_AVX2_STEP HANG2WAV_TARGET(avx2) __attribute__((always_inline)) inline

namespace {

// ---- AVX2: windows of 64 bytes at a fixed stride, four tokens per vector ----
//
// Each step (scan_windows.h) loads the 64 bytes from the start of its part
// of the text; the 16 after the part show the byte behind the last token and
// any long run. A token is read from the 8 bytes that end at its last digit,
// so its first digits may lie in the part before, or up to 7 bytes before
// the first window.

constexpr std::uint64_t window_owned = (std::uint64_t{1} << window_stride) - 1;
// A run of six digits that begins in a window's part lies in the window.
static_assert(window_stride + 5 < scan_block_size && 7 <= scan_lookbehind);
// A step stores up to part_tokens samples, eight and then four at a time.
static_assert(part_tokens % 4 == 0);

// Byte classes as bits: two table lookups, one by each nibble of a byte,
// and the bits both give. The digit and sign bits are the top two, for
// movemask; bytes from 0x80 up find nothing in the low-nibble table.
constexpr unsigned char class_digit = 0x80;
constexpr unsigned char class_sign = 0x40;    // '+' and '-'
constexpr unsigned char class_control = 0x20; // '\t' to '\r'
constexpr unsigned char class_blank = 0x10;   // ' '

struct avx2_constants {
    // Both 16-byte lanes alike: vpshufb looks up within each lane.
    alignas(32) unsigned char low_nibble[32];
    alignas(32) unsigned char high_nibble[32];
    alignas(32) unsigned char reverse_qwords[32]; // byte 8q+j from 8q+7-j
};

constexpr avx2_constants make_avx2_constants() {
    avx2_constants k{};
    for (int i = 0; i < 32; ++i) {
        const int nibble = i % 16;
        unsigned char low = 0;
        if (nibble <= 9) {
            low |= class_digit;
        }
        if (nibble == 0) {
            low |= class_blank;
        }
        if (nibble >= 9 && nibble <= 13) {
            low |= class_control;
        }
        if (nibble == ('+' & 15) || nibble == ('-' & 15)) {
            low |= class_sign;
        }
        k.low_nibble[i] = low;
        k.high_nibble[i] = nibble == 0   ? class_control
                           : nibble == 2 ? class_blank | class_sign
                           : nibble == 3 ? class_digit
                                         : 0;
        k.reverse_qwords[i] = static_cast<unsigned char>(i / 8 * 8 + 7 - i % 8);
    }
    return k;
}

constexpr avx2_constants avx2_k = make_avx2_constants();

// ---- short tokens: eight at a time, placed by a table of byte shuffles ----
//
// Where no token of a window has more than three digits, each token fits a
// 32-bit lane with the byte before it: its last digit in byte 0, the one
// before in byte 1, and so on. Each 16-byte half of a vector takes the
// tokens that end in one 8-byte chunk of the window, from the 16 bytes that
// end with the chunk; which bytes go to which lane depends only on where the
// chunk's tokens end, so one shuffle, looked up by the chunk's mask of token
// ends, places up to four tokens at once.

constexpr unsigned chunk_bytes = 8;
constexpr unsigned short_lane_bytes = 4;

struct short_token_shuffles {
    alignas(16) unsigned char lanes[256][16]; // by a chunk's mask of token ends
};

constexpr short_token_shuffles make_short_token_shuffles() {
    short_token_shuffles k{};
    for (unsigned ends = 0; ends < 256; ++ends) {
        unsigned lane = 0;
        for (unsigned b = 0; b < 16; ++b) {
            k.lanes[ends][b] = 0x80; // a zero byte: no digit, no sign
        }
        for (unsigned end = 0; end < chunk_bytes && lane < 4; ++end) {
            if ((ends >> end & 1) == 0) {
                continue;
            }
            for (unsigned j = 0; j < short_lane_bytes; ++j) {
                k.lanes[ends][lane * short_lane_bytes + j] =
                    static_cast<unsigned char>(chunk_bytes + end - j);
            }
            ++lane;
        }
    }
    return k;
}

constexpr short_token_shuffles short_shuffles = make_short_token_shuffles();

HANG2WAV_AVX2_STEP __m256i load_constant(const unsigned char* bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

HANG2WAV_AVX2_STEP __m256i byte_classes(__m256i bytes) {
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
    return _mm256_and_si256(_mm256_shuffle_epi8(load_constant(avx2_k.low_nibble), bytes),
                            _mm256_shuffle_epi8(load_constant(avx2_k.high_nibble), high));
}

HANG2WAV_AVX2_STEP std::uint64_t bits_of(__m256i low_half, __m256i high_half) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low_half)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_half)))
               << 32;
}

// One window as bit masks, bit i for byte i, and whether any of its bytes is
// neither a digit, a sign nor white space. Such a byte ends the reading, so
// the window's part goes the plain way also when the byte lies behind it.
struct window_classes {
    std::uint64_t digit;
    std::uint64_t sign;
    bool other;
};

HANG2WAV_AVX2_STEP window_classes classify_avx2(const char* window) {
    const __m256i low = byte_classes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window)));
    const __m256i high =
        byte_classes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32)));
    window_classes c;
    c.digit = bits_of(low, high);
    c.sign = bits_of(_mm256_slli_epi16(low, 1), _mm256_slli_epi16(high, 1));
    c.other = _mm256_movemask_epi8(
                  _mm256_cmpeq_epi8(_mm256_min_epu8(low, high), _mm256_setzero_si256())) != 0;
    return c;
}

// The eight bytes from `first` in every 64-bit lane.
HANG2WAV_AVX2_STEP __m256i eight_bytes_in_every_lane(const char* first) {
    std::uint64_t bytes;
    std::memcpy(&bytes, first, sizeof bytes);
    return _mm256_set1_epi64x(static_cast<long long>(bytes));
}

// The eight bytes from each of `first`, in 64-bit lanes 0 to 3.
HANG2WAV_AVX2_STEP __m256i four_lanes(const char* first0, const char* first1, const char* first2,
                                      const char* first3) {
    return _mm256_blend_epi32(_mm256_blend_epi32(eight_bytes_in_every_lane(first0),
                                                 eight_bytes_in_every_lane(first1), 0x0C),
                              _mm256_blend_epi32(eight_bytes_in_every_lane(first2),
                                                 eight_bytes_in_every_lane(first3), 0xC0),
                              0xF0);
}

// Where the eight bytes that end at the last digit of the next token of
// `ends` begin; consumes that token. Not std::countr_zero: g++ 12 keeps its
// test for zero in the step, which costs on dense text (`ends` is never zero).
HANG2WAV_AVX2_STEP const char* next_token_bytes(const char* window, std::uint64_t& ends) {
    const char* first = window + __builtin_ctzll(ends) - 7;
    ends &= ends - 1;
    return first;
}

// The magnitudes and signs of four tokens, one per 64-bit lane: a token is
// the run of digits that ends at its last digit, and negative when a minus
// comes right before that run.
struct four_values {
    __m256i parts;    // two 32-bit parts whose sum is the magnitude
    __m256i negative; // all ones when negative
};

// One token in each lane of `bytes` (lanes of 64 or 32 bits, as the caller
// asks), its last digit in byte 0 of the lane, the one before in byte 1, and
// so on.
struct lane_tokens {
    __m256i digits;       // the digit values of the run, every other byte zero
    __m256i carried;      // zero in a lane made of digits only
    __m256i minus_behind; // 1 in the byte behind the run when it is a minus
};

template <int lane_bits> HANG2WAV_AVX2_STEP lane_tokens tokens_in_lanes(__m256i bytes) {
    const __m256i values = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(values, _mm256_set1_epi8(9)), values);
    // Adding 1 to a lane clears its run of digit bytes from byte 0 on and
    // sets 1 in the byte behind the run.
    lane_tokens t;
    t.carried = lane_bits == 64 ? _mm256_add_epi64(digit, _mm256_set1_epi64x(1))
                                : _mm256_add_epi32(digit, _mm256_set1_epi32(1));
    t.digits = _mm256_and_si256(values, _mm256_andnot_si256(t.carried, digit));
    t.minus_behind = _mm256_and_si256(_mm256_andnot_si256(digit, t.carried),
                                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-')));
    return t;
}

// `lanes` holds the eight bytes that end at each token's last digit.
HANG2WAV_AVX2_STEP four_values four_token_values(__m256i lanes) {
    const lane_tokens t =
        tokens_in_lanes<64>(_mm256_shuffle_epi8(lanes, load_constant(avx2_k.reverse_qwords)));
    four_values v;
    v.negative = _mm256_cmpgt_epi64(t.minus_behind, _mm256_setzero_si256());
    // Digit pairs (1, 10), then the pairs (1, 100) and the fifth digit
    // (10000). A sixth digit would join the fifth, but a window with one
    // goes the plain way.
    const __m256i pairs = _mm256_maddubs_epi16(t.digits, _mm256_set1_epi16(0x0A01));
    v.parts = _mm256_madd_epi16(pairs, _mm256_set1_epi64x(0x0000271000640001));
    return v;
}

// Converts the next eight tokens of `ends`, which it consumes, into `out`;
// returns the ones out of range, bit k for token k.
HANG2WAV_AVX2_STEP unsigned convert_eight_tokens(const char* window, std::uint64_t& ends,
                                                 std::int16_t* out) {
    const char* first[8];
    for (const char*& p : first) {
        p = next_token_bytes(window, ends);
    }
    // Tokens 0, 2, 4, 6 in the 64-bit lanes of one vector, 1, 3, 5, 7 in
    // those of the other, so that a blend puts token k in 32-bit lane k.
    const four_values even = four_token_values(four_lanes(first[0], first[2], first[4], first[6]));
    const four_values odd = four_token_values(four_lanes(first[1], first[3], first[5], first[7]));
    const __m256i magnitude =
        _mm256_blend_epi32(_mm256_add_epi32(even.parts, _mm256_srli_epi64(even.parts, 32)),
                           _mm256_add_epi32(odd.parts, _mm256_slli_epi64(odd.parts, 32)), 0xAA);
    const __m256i negative = _mm256_blend_epi32(even.negative, odd.negative, 0xAA);
    const __m256i largest = _mm256_sub_epi32(_mm256_set1_epi32(32767), negative);
    const __m256i out_of_range = _mm256_cmpgt_epi32(magnitude, largest);
    const __m256i value = _mm256_sub_epi32(_mm256_xor_si256(magnitude, negative), negative);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_packs_epi32(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1)));
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(out_of_range)));
}

// Converts the next four tokens of `ends` as above, one vector's worth.
HANG2WAV_AVX2_STEP unsigned convert_four_tokens(const char* window, std::uint64_t& ends,
                                                std::int16_t* out) {
    const char* first[4];
    for (const char*& p : first) {
        p = next_token_bytes(window, ends);
    }
    const four_values v = four_token_values(four_lanes(first[0], first[1], first[2], first[3]));
    // The magnitude in the upper 32 bits of each 64-bit lane; the lower ones
    // stay below 10000 and so never count as out of range.
    const __m256i magnitude = _mm256_add_epi32(v.parts, _mm256_slli_epi64(v.parts, 32));
    const __m256i largest = _mm256_sub_epi32(_mm256_set1_epi32(32767), v.negative);
    const __m256i out_of_range = _mm256_cmpgt_epi32(magnitude, largest);
    const __m256i value = _mm256_sub_epi32(_mm256_xor_si256(magnitude, v.negative), v.negative);
    const __m128i samples = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(value, _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(samples, samples));
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(out_of_range)));
}

HANG2WAV_AVX2_STEP __m256i load_two_halves(const char* low, const char* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The samples of the tokens that end in two chunks, four lanes of 16 bits in
// the low 64 bits of each half; `sources` holds in each half the 16 bytes
// that end with its chunk, `low_ends` and `high_ends` the two chunks' masks of
// token ends. Sets lanes of `long_token` where a token has four digits or
// more, which these lanes cannot hold.
HANG2WAV_AVX2_STEP __m256i short_samples(__m256i sources, unsigned low_ends, unsigned high_ends,
                                         __m256i& long_token) {
    const __m256i bytes = _mm256_shuffle_epi8(
        sources, load_two_halves(reinterpret_cast<const char*>(short_shuffles.lanes[low_ends]),
                                 reinterpret_cast<const char*>(short_shuffles.lanes[high_ends])));
    // Lanes of 32 bits; a lane of four digits carries out.
    const lane_tokens t = tokens_in_lanes<32>(bytes);
    const __m256i negative = _mm256_cmpgt_epi32(t.minus_behind, _mm256_setzero_si256());
    long_token = _mm256_or_si256(long_token, _mm256_cmpeq_epi32(t.carried, _mm256_setzero_si256()));
    // Digit pairs (1, 10), then the pairs (1, 100): at most 999.
    const __m256i pairs = _mm256_maddubs_epi16(t.digits, _mm256_set1_epi16(0x0A01));
    const __m256i magnitude = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00640001));
    const __m256i value = _mm256_sub_epi32(_mm256_xor_si256(magnitude, negative), negative);
    return _mm256_packs_epi32(value, value);
}

// Stores the four samples of a half at `out` and moves `out` past those that
// are tokens of its chunk, whose mask of token ends is `ends`.
HANG2WAV_AVX2_STEP void store_chunk(__m128i samples, unsigned ends, std::int16_t*& out) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), samples);
    out += std::popcount(ends);
}

// Converts a window's tokens when none has more than three digits; false,
// with `out` overwritten, when one has. Chunk k is bytes 8k to 8k + 7 of the
// window; one load gives the bytes that end with chunks 0 and 2, one those
// of 1 and 3.
HANG2WAV_AVX2_STEP bool convert_short_tokens(const char* window, std::uint64_t ends,
                                             std::int16_t* out) {
    static_assert(window_stride == 6 * chunk_bytes);
    unsigned chunk_ends[6];
    for (unsigned k = 0; k < 6; ++k) {
        chunk_ends[k] = static_cast<unsigned>(ends >> (k * chunk_bytes)) & 0xFF;
    }
    __m256i long_token = _mm256_setzero_si256();
    const __m256i even =
        short_samples(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window - 8)),
                      chunk_ends[0], chunk_ends[2], long_token);
    const __m256i odd = short_samples(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window)),
                                      chunk_ends[1], chunk_ends[3], long_token);
    const __m256i last = short_samples(load_two_halves(window + 24, window + 32), chunk_ends[4],
                                       chunk_ends[5], long_token);
    std::int16_t* to = out;
    store_chunk(_mm256_castsi256_si128(even), chunk_ends[0], to);
    store_chunk(_mm256_castsi256_si128(odd), chunk_ends[1], to);
    store_chunk(_mm256_extracti128_si256(even, 1), chunk_ends[2], to);
    store_chunk(_mm256_extracti128_si256(odd, 1), chunk_ends[3], to);
    store_chunk(_mm256_castsi256_si128(last), chunk_ends[4], to);
    store_chunk(_mm256_extracti128_si256(last, 1), chunk_ends[5], to);
    return _mm256_testz_si256(long_token, long_token) != 0;
}

// What a step does with a window: the tokens whose last digit it owns, and
// whether anything in its part needs the plain loop.
struct window_plan {
    std::uint64_t ends = 0; // the last digit of each token
    unsigned count = 0;     // tokens
    bool unusual = false;
    bool short_tokens = false; // no run of four digits begins in the part
};

HANG2WAV_AVX2_STEP window_plan plan_window(const char* window) {
    const window_classes c = classify_avx2(window);
    window_plan plan;
    plan.ends = digit_run_ends(c.digit) & window_owned;
    plan.count = static_cast<unsigned>(std::popcount(plan.ends));
    // Anything but white space, signs right before a digit and runs of at
    // most five digits goes the plain way.
    plan.unusual =
        c.other || ((lone_signs(c.sign, c.digit) | six_digit_starts(c.digit)) & window_owned) != 0;
    const std::uint64_t two_digits = c.digit & (c.digit >> 1);
    plan.short_tokens = (two_digits & (two_digits >> 2) & window_owned) == 0;
    return plan;
}

HANG2WAV_AVX2 const char* resume_after(const char* window) {
    const window_classes c = classify_avx2(window);
    // The part of a window that a step took holds no other bytes.
    const std::uint64_t space = ~(c.digit | c.sign);
    return after_last_token(window, space, c.digit, window_owned);
}

// The steps of a scan, in turn: each converts one window, planned a step
// ahead so that its classification is under way while the window before it
// is converted.
struct scan_steps {
    window_walk walk;
    const char* window; // the next step's, walk.end after the last one
    std::size_t written = 0;
    window_plan plan; // the plan of `window`
};

// The lanes past a window's last token load from these bits: the eight
// bytes up to byte 56 to 63, never owned; their results are dropped.
constexpr std::uint64_t spare_lanes = std::uint64_t{0xFF} << 56;

// Converts the tokens of the window the way that takes any token; gives
// whether one of them is out of range.
HANG2WAV_AVX2_STEP bool convert_any_tokens(const char* window, const window_plan& plan,
                                           std::int16_t* to) {
    std::uint64_t pending = plan.ends | spare_lanes;
    // Eight tokens, then four at a time: the number of passes follows
    // the density of the text, the same from one window to the next.
    unsigned out_of_range = convert_eight_tokens(window, pending, to);
    for (unsigned group = 8; group < plan.count; group += 4) {
        out_of_range |= convert_four_tokens(window, pending, to + group) << group;
    }
    return (out_of_range & ((1U << plan.count) - 1)) != 0;
}

// Steps through windows while their plans agree with `short_tokens`, each
// window planned a step ahead, storing the samples at `out`; false at a
// window for the plain loop. A window of short tokens goes the general way
// when one of them turns out longer.
template <bool short_tokens>
HANG2WAV_AVX2_STEP bool take_windows(scan_steps& s, std::int16_t* out) {
    while (s.window != s.walk.end && s.plan.short_tokens == short_tokens) {
        const window_plan plan = s.plan;
        const char* window = s.window;
        std::int16_t* to = out + s.written;
        const char* ahead = window + window_stride;
        const window_plan next = ahead != s.walk.end ? plan_window(ahead) : plan;
        const bool taken = short_tokens && convert_short_tokens(window, plan.ends, to);
        if (plan.unusual || (!taken && convert_any_tokens(window, plan, to))) {
            return false;
        }
        s.written += plan.count;
        s.window = ahead;
        s.plan = next;
    }
    return true;
}

} // namespace

HANG2WAV_AVX2 scan_result scan_samples_avx2(const char* next, const char* limit, std::int16_t* out,
                                            std::size_t room) {
    const window_walk walk = walk_windows(next, 0, limit, room);
    scan_steps s{walk, first_window(walk), 0, window_plan{}};
    if (s.window != walk.end) {
        s.plan = plan_window(s.window);
    }
    while (s.window != walk.end) {
        // Runs of windows of each kind, each run in a loop of its own.
        if (!take_windows<false>(s, out) || !take_windows<true>(s, out)) {
            return stop_before(walk, s.window, s.written, scan_stop::plain_block, resume_after);
        }
    }
    return stop_before(walk, s.window, s.written, walk.stop, resume_after);
}

#endif
