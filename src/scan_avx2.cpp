// SPDX-License-Identifier: MIT
// The AVX2 loop: 64-byte chunks one after the other, each byte classified
// once, four tokens per vector.

#include "scan_loops.h"

#if HANG2WAV_X86_64

#include <immintrin.h>

#include <bit>
#include <cstring>

#define HANG2WAV_AVX2 HANG2WAV_TARGET(avx2)
// The helpers of a step, inlined into it: a call would spill the vectors.
#define HANG2WAV_AVX2_STEP HANG2WAV_TARGET(avx2) __attribute__((always_inline)) inline

namespace {

// ---- AVX2: chunks of 64 bytes, one after the other ----
//
// Each step takes the tokens whose terminator, the byte behind the last
// digit, lies in its chunk: their last digit is at most one byte before the
// chunk. The masks of the chunk before (its digits, signs and digit pairs)
// carry into the step, so every byte is classified once. A token is read
// from the 8 bytes that end at its last digit, so its first digits may lie
// in the chunk before, or up to 7 bytes before the first chunk, whose byte
// before is no text.

constexpr unsigned chunk_size = 64;
// Each token takes a digit and its terminator: the most tokens of a chunk.
constexpr unsigned chunk_tokens = chunk_size / 2;
static_assert(chunk_size == scan_block_size && chunk_tokens == scan_block_samples);
static_assert(8 <= scan_lookbehind);

// Byte classes as bits: two table lookups, one by each nibble of a byte,
// and the bits both give. The digit and sign bits are the top two, for
// movemask; bytes from 0x80 up find nothing in the low-nibble table, and
// every byte that is no digit, sign nor white space has class 0.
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
// Where no token of a chunk has more than three digits, each token fits a
// 32-bit lane with the byte before it: its last digit in byte 0, the one
// before in byte 1, and so on. Each 16-byte half of a vector takes the
// tokens that end in one 8-byte piece of the text, from the 16 bytes that
// end with the piece; which bytes go to which lane depends only on where the
// piece's tokens end, so one shuffle, looked up by the piece's mask of token
// ends, places up to four tokens at once.

constexpr unsigned piece_bytes = 8;
constexpr unsigned chunk_pieces = chunk_size / piece_bytes;
constexpr unsigned short_lane_bytes = 4;

struct short_token_shuffles {
    alignas(16) unsigned char lanes[256][16]; // by a piece's mask of token ends
};

constexpr short_token_shuffles make_short_token_shuffles() {
    short_token_shuffles k{};
    for (unsigned ends = 0; ends < 256; ++ends) {
        unsigned lane = 0;
        for (unsigned b = 0; b < 16; ++b) {
            k.lanes[ends][b] = 0x80; // a zero byte: no digit, no sign
        }
        for (unsigned end = 0; end < piece_bytes && lane < 4; ++end) {
            if ((ends >> end & 1) == 0) {
                continue;
            }
            for (unsigned j = 0; j < short_lane_bytes; ++j) {
                k.lanes[ends][lane * short_lane_bytes + j] =
                    static_cast<unsigned char>(piece_bytes + end - j);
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

HANG2WAV_AVX2_STEP __m256i load_text(const char* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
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
// `ends` begin, `ends` having bit i for a last digit at base + i; consumes
// that token. Once `ends` is empty, tzcnt gives 64: the spare lanes read the
// eight bytes up to base + 63, and their results are dropped.
HANG2WAV_AVX2_STEP const char* next_token_bytes(const char* base, std::uint64_t& ends) {
    const char* first = base + _tzcnt_u64(ends) - 7;
    ends = _blsr_u64(ends);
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
    // (10000). A sixth digit would join the fifth, but a chunk with one
    // fails the block's check.
    const __m256i pairs = _mm256_maddubs_epi16(t.digits, _mm256_set1_epi16(0x0A01));
    v.parts = _mm256_madd_epi16(pairs, _mm256_set1_epi64x(0x0000271000640001));
    return v;
}

// The samples of eight tokens from their values, tokens 0, 2, 4, 6 in
// `even`, 1, 3, 5, 7 in `odd`, stored at `out`; gives the ones out of
// range, bit k for token k.
HANG2WAV_AVX2_STEP unsigned store_eight_samples(const four_values& even, const four_values& odd,
                                                std::int16_t* out) {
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

// The samples of four tokens from their values, one per 64-bit lane,
// stored at `out`; gives the ones out of range, bit k for token k.
HANG2WAV_AVX2_STEP unsigned store_four_samples(const four_values& v, std::int16_t* out) {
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

// Converts the next twelve tokens of `ends`, which it consumes, into `out`;
// returns the ones out of range, bit k for token k. Every token's bytes are
// loaded before the first store: a load behind a store may wait for it.
HANG2WAV_AVX2_STEP unsigned convert_twelve_tokens(const char* base, std::uint64_t& ends,
                                                  std::int16_t* out) {
    const char* first[12];
    for (const char*& p : first) {
        p = next_token_bytes(base, ends);
    }
    // Tokens 0, 2, 4, 6 in the 64-bit lanes of one vector, 1, 3, 5, 7 in
    // those of the other, so that a blend puts token k in 32-bit lane k.
    const __m256i even = four_lanes(first[0], first[2], first[4], first[6]);
    const __m256i odd = four_lanes(first[1], first[3], first[5], first[7]);
    const __m256i rest = four_lanes(first[8], first[9], first[10], first[11]);
    const unsigned low = store_eight_samples(four_token_values(even), four_token_values(odd), out);
    return low | store_four_samples(four_token_values(rest), out + 8) << 8;
}

// Converts the next four tokens of `ends` as above, one vector's worth.
HANG2WAV_AVX2_STEP unsigned convert_four_tokens(const char* base, std::uint64_t& ends,
                                                std::int16_t* out) {
    const char* first[4];
    for (const char*& p : first) {
        p = next_token_bytes(base, ends);
    }
    return store_four_samples(four_token_values(four_lanes(first[0], first[1], first[2], first[3])),
                              out);
}

// Converts `count` tokens, any of up to five digits, whose last digits are
// the bits of `ends` from `base`, into `out` (the first twelve and then four
// at a time, so up to 32 samples). Gives the tokens out of range, bit k for
// token k.
HANG2WAV_AVX2_STEP std::uint64_t convert_any_tokens(const char* base, std::uint64_t ends,
                                                    unsigned count, std::int16_t* out) {
    std::uint64_t out_of_range = convert_twelve_tokens(base, ends, out);
    for (unsigned group = 12; group < count; group += 4) {
        out_of_range |= std::uint64_t{convert_four_tokens(base, ends, out + group)} << group;
    }
    return out_of_range & ((std::uint64_t{1} << count) - 1);
}

HANG2WAV_AVX2_STEP __m256i load_two_halves(const char* low, const char* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The samples of the tokens that end in two pieces, four lanes of 16 bits in
// the low 64 bits of each half; `sources` holds in each half the 16 bytes
// that end with its piece, `low_ends` and `high_ends` the two pieces' masks
// of token ends. No token may have more than three digits, which is all
// these lanes hold.
HANG2WAV_AVX2_STEP __m256i short_samples(__m256i sources, unsigned low_ends, unsigned high_ends) {
    const __m256i bytes = _mm256_shuffle_epi8(
        sources, load_two_halves(reinterpret_cast<const char*>(short_shuffles.lanes[low_ends]),
                                 reinterpret_cast<const char*>(short_shuffles.lanes[high_ends])));
    // Lanes of 32 bits; a lane of four digits carries out.
    const lane_tokens t = tokens_in_lanes<32>(bytes);
    const __m256i negative = _mm256_cmpgt_epi32(t.minus_behind, _mm256_setzero_si256());
    // Digit pairs (1, 10), then the pairs (1, 100): at most 999.
    const __m256i pairs = _mm256_maddubs_epi16(t.digits, _mm256_set1_epi16(0x0A01));
    const __m256i magnitude = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00640001));
    const __m256i value = _mm256_sub_epi32(_mm256_xor_si256(magnitude, negative), negative);
    return _mm256_packs_epi32(value, value);
}

// Stores the four samples of a half at `out` and moves `out` past those that
// are tokens of its piece, whose mask of token ends is `ends`.
HANG2WAV_AVX2_STEP void store_piece(__m128i samples, unsigned ends, std::int16_t*& out) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), samples);
    out += std::popcount(ends);
}

// The bytes the short conversion reads, from `base - 8` to `base + 63`:
// piece k is bytes 8k to 8k + 7 from `base`, and one load gives the 16 bytes
// that end with pieces 0 and 2, one those of 1 and 3, and so on.
struct short_sources {
    __m256i piece02, piece13, piece46, piece57;
};

HANG2WAV_AVX2_STEP short_sources load_short_sources(const char* base) {
    return {load_text(base - 8), load_text(base), load_text(base + 24), load_text(base + 32)};
}

// Converts the tokens whose last digits are the bits of `ends` from the
// base of `src`, none of more than three digits. A piece's four stores end
// by 4 (k + 1) samples, so within 32.

HANG2WAV_AVX2_STEP void convert_short_tokens(const short_sources& src, std::uint64_t ends,
                                             std::int16_t* out) {
    unsigned piece_ends[chunk_pieces];
    for (unsigned k = 0; k < chunk_pieces; ++k) {
        piece_ends[k] = static_cast<unsigned>(ends >> (k * piece_bytes)) & 0xFF;
    }
    const __m256i s02 = short_samples(src.piece02, piece_ends[0], piece_ends[2]);
    const __m256i s13 = short_samples(src.piece13, piece_ends[1], piece_ends[3]);
    const __m256i s46 = short_samples(src.piece46, piece_ends[4], piece_ends[6]);
    const __m256i s57 = short_samples(src.piece57, piece_ends[5], piece_ends[7]);
    std::int16_t* to = out;
    store_piece(_mm256_castsi256_si128(s02), piece_ends[0], to);
    store_piece(_mm256_castsi256_si128(s13), piece_ends[1], to);
    store_piece(_mm256_extracti128_si256(s02, 1), piece_ends[2], to);
    store_piece(_mm256_extracti128_si256(s13, 1), piece_ends[3], to);
    store_piece(_mm256_castsi256_si128(s46), piece_ends[4], to);
    store_piece(_mm256_castsi256_si128(s57), piece_ends[5], to);
    store_piece(_mm256_extracti128_si256(s46, 1), piece_ends[6], to);
    store_piece(_mm256_extracti128_si256(s57, 1), piece_ends[7], to);
}

// ---- the steps and their checks ----

// The bits of `high` shifted up by `n`, the top bits of `low` below them:
// the mask of the bytes `n` before, over a chunk and the one before it.
template <unsigned n> constexpr std::uint64_t shifted_in(std::uint64_t high, std::uint64_t low) {
    return (high << n) | (low >> (64 - n));
}

// What a step carries to the next: the masks of its chunk.
struct chunk_state {
    std::uint64_t digit;
    std::uint64_t sign;
    std::uint64_t pairs; // digits right after a digit
};

// The runs of digits of a chunk whose digits and signs are `digit` and
// `sign`, after the chunk whose state is `before`.
struct chunk_runs {
    std::uint64_t terminators; // the bytes right after a run: bit i for a last digit at i - 1
    std::uint64_t pairs;
    std::uint64_t four_digits; // bit i: bytes i - 3 to i are digits
    // Bytes that give the plain loop the chunk: the byte after a sign when it
    // is no digit, and the sixth digit in a row.
    std::uint64_t findings;
};

HANG2WAV_AVX2_STEP chunk_runs runs_of(std::uint64_t digit, std::uint64_t sign,
                                      const chunk_state& before) {
    const std::uint64_t after_digit = shifted_in<1>(digit, before.digit);
    chunk_runs r;
    r.terminators = after_digit & ~digit;
    r.pairs = digit & after_digit;
    r.four_digits = r.pairs & shifted_in<2>(r.pairs, before.pairs);
    r.findings = (shifted_in<1>(sign, before.sign) & ~digit) |
                 (r.four_digits & shifted_in<4>(r.pairs, before.pairs));
    return r;
}

// A chunk's bytes as bit masks, bit i for byte i.
struct chunk_masks {
    std::uint64_t digit;
    std::uint64_t sign;
    std::uint32_t other; // bit i: byte i or i + 32 is no digit, sign nor white space
};

// A chunk classified, with the bytes of its short conversion: all of a
// step's loads, taken a step ahead.
struct chunk_loads {
    chunk_masks masks;
    short_sources sources;
};

HANG2WAV_AVX2_STEP chunk_masks classify_chunk(const char* chunk) {
    const __m256i low = byte_classes(load_text(chunk));
    const __m256i high = byte_classes(load_text(chunk + 32));
    return {bits_of(low, high), bits_of(_mm256_slli_epi16(low, 1), _mm256_slli_epi16(high, 1)),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(_mm256_min_epu8(low, high), _mm256_setzero_si256())))};
}

// The loads of a step. The short conversion reads 8 bytes before its base,
// the byte before the chunk; in the first chunk, where no last digit lies
// before it, from the chunk itself.
template <bool first> HANG2WAV_AVX2_STEP chunk_loads load_chunk(const char* chunk) {
    return {classify_chunk(chunk), load_short_sources(first ? chunk : chunk - 1)};
}

// One step: converts the tokens whose terminators lie in `chunk`, whose
// loads are `loads`, into `out` (up to 32 samples), sets `findings` where
// the plain loop must read the chunk (a byte that is no digit, sign nor
// white space, a lone sign, six digits in a row or a value out of range)
// and gives how many tokens it took. `first`: the chunk is the first of the
// scan, whose byte before is no text; no token's last digit lies before it,
// and its loads stay within the 8 bytes before it.
template <bool first>
HANG2WAV_AVX2_STEP unsigned take_chunk(const char* chunk, const chunk_loads& loads, chunk_state& s,
                                       std::uint64_t& findings, std::int16_t* out) {
    const chunk_masks& m = loads.masks;
    const chunk_runs r = runs_of(m.digit, m.sign, s);
    findings = m.other | r.findings;
    // Whether a token taken has four digits or more: whether four digits in
    // a row end at one of the last digits, the bytes before the terminators.
    const bool long_tokens = shifted_in<1>(r.four_digits, s.pairs & (s.pairs << 2)) != 0;
    s = {m.digit, m.sign, r.pairs};

    const std::uint64_t terminators = r.terminators;
    const auto count = static_cast<unsigned>(std::popcount(terminators));
    if (!long_tokens) {
        convert_short_tokens(loads.sources, first ? terminators >> 1 : terminators, out);
    } else {
        findings |= convert_any_tokens(chunk - 1, terminators, count, out);
    }
    return count;
}

// Where a read may begin behind the tokens the step of `chunk` took: behind
// its last white space or last digit before its last byte. A chunk whose
// checks passed holds no other bytes, and one of those.
HANG2WAV_AVX2 const char* resume_after(const char* chunk) {
    const __m256i low = byte_classes(load_text(chunk));
    const __m256i high = byte_classes(load_text(chunk + 32));
    const std::uint64_t digit = bits_of(low, high);
    const std::uint64_t space =
        ~(digit | bits_of(_mm256_slli_epi16(low, 1), _mm256_slli_epi16(high, 1)));
    const std::uint64_t read_begins = (space | digit_run_ends(digit)) & ~last_block_byte;
    return chunk + 64 - std::countl_zero(read_begins);
}

// Where the plain loop's reading may end when the step of `chunk` has a
// finding: behind its first byte that is no digit, sign nor white space,
// lone sign or sixth digit in a row, so that the plain loop reads the token
// that has it; else, where a value is out of range, the chunk's end.
// `first`: the chunk is the first of the scan.
HANG2WAV_AVX2 const char* past_first_finding(const char* chunk, bool first) {
    const __m256i low = byte_classes(load_text(chunk));
    const __m256i high = byte_classes(load_text(chunk + 32));
    const std::uint64_t digit = bits_of(low, high);
    const std::uint64_t sign = bits_of(_mm256_slli_epi16(low, 1), _mm256_slli_epi16(high, 1));
    const std::uint64_t other = bits_of(_mm256_cmpeq_epi8(low, _mm256_setzero_si256()),
                                        _mm256_cmpeq_epi8(high, _mm256_setzero_si256()));
    chunk_state before{0, 0, 0};
    if (!first) {
        const chunk_masks m = classify_chunk(chunk - chunk_size);
        // Only the top bits of the pairs carry on, and they lie in the chunk.
        before = {m.digit, m.sign, m.digit & (m.digit << 1)};
    }
    const std::uint64_t findings = other | runs_of(digit, sign, before).findings;
    return findings == 0 ? chunk + chunk_size : chunk + std::countr_zero(findings) + 1;
}

// Where the steps stop: at the first chunk with a finding, or at the end.
struct checked_steps {
    const char* stop;
    std::size_t written;
};

// Steps through the chunks from `next` to `end`, storing at `out`, up to
// the first chunk with a finding: gives that chunk (or `end`) and the
// samples stored before it. `next` is where a read begins: its byte before
// is no text. A call of its own, so that its registers hold the steps and
// not the scan's bookkeeping.
HANG2WAV_AVX2 __attribute__((noinline)) checked_steps take_chunks(const char* next, const char* end,
                                                                  std::int16_t* out) {
    chunk_state s{0, 0, 0};
    // Each chunk is loaded a step ahead, so that its loads come before the
    // stores of the step before it. The first step is the first chunk's.
    const char* chunk = next;
    chunk_loads loads = load_chunk<true>(chunk);
    const char* ahead = chunk + chunk_size;
    chunk_loads ahead_loads = ahead != end ? load_chunk<false>(ahead) : loads;
    std::uint64_t findings = 0;
    std::int16_t* to = out;
    const unsigned first_count = take_chunk<true>(chunk, loads, s, findings, to);
    if (findings != 0) {
        return {chunk, 0};
    }
    to += first_count;
    while (ahead != end) {
        chunk = ahead;
        loads = ahead_loads;
        ahead = chunk + chunk_size;
        ahead_loads = ahead != end ? load_chunk<false>(ahead) : loads;
        const unsigned count = take_chunk<false>(chunk, loads, s, findings, to);
        if (findings != 0) {
            return {chunk, static_cast<std::size_t>(to - out)};
        }
        to += count;
    }
    return {end, static_cast<std::size_t>(to - out)};
}

} // namespace

HANG2WAV_AVX2 scan_result scan_samples_avx2(const char* next, const char* limit, std::int16_t* out,
                                            std::size_t room) {
    const auto [steps, end_stop] = whole_steps_in(next, limit, room);
    if (steps == 0) {
        return stop_at(next, 0, end_stop);
    }
    const char* const end = next + steps * chunk_size;
    const checked_steps taken = take_chunks(next, end, out);
    if (taken.stop == end) {
        return stop_at(resume_after(end - chunk_size), taken.written, end_stop);
    }
    // The scan stops before the chunk with a finding, behind the tokens of the
    // chunks before it, and the plain loop reads past the finding.
    const bool first = taken.stop == next;
    const char* const resume = first ? next : resume_after(taken.stop - chunk_size);
    return stop_at(resume, taken.written, scan_stop::plain_block,
                   past_first_finding(taken.stop, first));
}

#endif
