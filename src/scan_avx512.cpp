// SPDX-License-Identifier: MIT
// The AVX-512 loop: 64-byte chunks, each loaded once, 32 tokens per vector in
// 16-bit lanes; the checks are gathered over a block of chunks and tested
// once at its end.

#include "scan_loops.h"

#if HANG2WAV_X86_64

// The tests build this file a second time, as scan_samples_avx512_emulated,
// on an emulation of these instructions that runs on any processor
// (tests/support/immintrin_emulated.h): the one place that differs.
#if defined(HANG2WAV_AVX512_EMULATED)
#include "immintrin_emulated.h"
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

// ---- Ownership ----
//
// The scan steps through the text in chunks of 64 bytes, each from where the
// one before ended. A token belongs to the chunk that holds its terminator,
// the byte behind its last digit: its last digit is then at most one byte
// before the chunk and, with at most five digits, its first at most five. A
// terminator takes a byte of its own and follows a digit, so a chunk owns at
// most 32 tokens: one 16-bit lane each, one 64-byte store per step, whatever
// their count. A step looks back into the chunk before through a 128-byte
// table, that chunk's bytes (index 0 to 63) and then this one's (64 to 127).
constexpr unsigned chunk_size = 64;
constexpr unsigned chunk_tokens = 32;
static_assert(chunk_size == scan_block_size && chunk_tokens == scan_block_samples);
// A step loads the byte before its chunk too.
static_assert(scan_lookbehind >= 1);

// ---- The block check ----
//
// A step does not branch on what it finds: it ORs its findings into vector
// flags (chunk_checks), which are tested once every block of chunks. A block
// with a finding is read again from the state saved at its start, one chunk
// at a time and tested at each, and the scan stops before the first chunk
// with a finding, keeping that chunk's tokens before its first problem
// (stop_in_chunk). The blocks after the start of a scan grow from 2 chunks
// to `block_chunks` (a ramp): after a stop the plain loop is often needed
// again soon, and a short block re-reads less.
constexpr unsigned first_block_chunks = 2;
constexpr unsigned block_chunks = 16;

// The findings, as flags of a byte: the classes of the tables below. Every
// byte a step may take is below 64 and has neither bit; a byte from 64 up,
// which the 64-entry tables cannot tell apart by its low six bits, flags
// itself by its bits 6 and 7.
constexpr unsigned char flag_other = 0x80; // no digit, white space nor sign
constexpr unsigned char flag_lone = 0x40;  // a sign, then no digit
constexpr unsigned char any_flag = flag_other | flag_lone;

constexpr bool is_digit_byte(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_sign_byte(int c) {
    return c == '+' || c == '-';
}
constexpr bool is_usual_byte(int c) {
    return is_digit_byte(c) || is_sign_byte(c) || c == ' ' || (c >= '\t' && c <= '\r');
}

// The constant vectors, each a table of 64 bytes.
struct chunk_constants {
    // Byte t: t + 63, the index in the 128-byte table of byte t - 1 of the
    // chunk, the last digit of a token whose terminator is byte t.
    alignas(64) unsigned char last_digit_index[64];
    // Bytes 2k and 2k + 1: k, which spreads token k to the 16-bit lane k.
    alignas(64) unsigned char token_lanes[64];
    // Offsets from a token's last digit e, for the pair table: byte 2k takes
    // the pair that ends at e, byte 2k + 1 the one that ends at e - 2.
    alignas(64) signed char pair_offsets[64];
    // Byte 2k: -4, the fifth digit from the end; byte 2k + 1 stays zero.
    alignas(64) signed char fifth_offsets[64];
    alignas(64) unsigned char times_ten[64]; // byte d: 10 d, for the digits 0 to 9
    // A byte's class: flag_other where it is no digit, white space nor sign;
    // flag_lone where it is no digit.
    alignas(64) unsigned char byte_class[64];
    // The class of the byte before, ANDed with the byte's own: flag_lone
    // where it is a sign, so that a sign before no digit keeps flag_lone;
    // flag_other always, so that the byte's own flag_other stays.
    alignas(64) unsigned char class_before[64];
};

constexpr chunk_constants make_chunk_constants() {
    chunk_constants k{};
    for (int i = 0; i < 64; ++i) {
        k.last_digit_index[i] = static_cast<unsigned char>(i + 63);
        k.token_lanes[i] = static_cast<unsigned char>(i / 2);
        k.pair_offsets[i] = static_cast<signed char>(i % 2 == 0 ? 0 : -2);
        k.fifth_offsets[i] = static_cast<signed char>(i % 2 == 0 ? -4 : 0);
        k.times_ten[i] = static_cast<unsigned char>(i < 10 ? 10 * i : 0);
        k.byte_class[i] = static_cast<unsigned char>((is_usual_byte(i) ? 0 : flag_other) |
                                                     (is_digit_byte(i) ? 0 : flag_lone));
        k.class_before[i] =
            static_cast<unsigned char>(flag_other | (is_sign_byte(i) ? flag_lone : 0));
    }
    return k;
}

constexpr chunk_constants chunk_k = make_chunk_constants();

// The mask of the bytes `n` before each byte of the chunk whose mask is
// `mask`, the top bits of the chunk before's, `before`, shifted in below.
template <unsigned n> std::uint64_t bytes_back(std::uint64_t mask, std::uint64_t before) {
    return (mask << n) | (before >> (64 - n));
}

constexpr std::uint64_t even_bits = 0x5555555555555555;
constexpr std::uint64_t odd_bits = ~even_bits;

// What a step leaves for the next: its chunk's masks and tables.
struct chunk_state {
    std::uint64_t digit;
    std::uint64_t pairs;    // the digits right after a digit
    std::uint64_t negative; // the digits of negative tokens
    __m512i values;         // each byte less '0'
    __m512i pair_values;    // the pair table: byte i, 10 d[i - 1] + d[i] (d[i] after no digit)
};

// What the steps of a block found that the plain loop must read: bytes whose
// flags are set (each byte ORed in too), 16-bit lanes out of range (nonzero),
// and the ends of six digits in a row.
struct chunk_checks {
    __m512i flags;
    __m512i out_of_range;
    std::uint64_t six_digits;
};

HANG2WAV_AVX512 inline chunk_checks no_findings() {
    return {_mm512_setzero_si512(), _mm512_setzero_si512(), 0};
}

HANG2WAV_AVX512 inline bool found_any(const chunk_checks& c) {
    return _mm512_test_epi8_mask(c.flags, _mm512_set1_epi8(static_cast<char>(any_flag))) != 0 ||
           _mm512_test_epi16_mask(c.out_of_range, c.out_of_range) != 0 || c.six_digits != 0;
}

// One step: stores the tokens the chunk owns at `out`, 32 lanes of which the
// first ones, as many as it returns, are samples; adds its findings to `c`
// and leaves its state in `s`. `first`: the chunk is the first of the scan,
// and the byte before it is no text of it.
template <bool first>
HANG2WAV_AVX512 inline unsigned step_chunk(const char* chunk, chunk_state& s, chunk_checks& c,
                                           std::int16_t* out) {
    const chunk_constants& k = chunk_k;
    const __m512i bytes = _mm512_loadu_si512(chunk);
    const __m512i bytes_before = _mm512_loadu_si512(chunk - 1);
    const __m512i values = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
    const __m512i values_before = _mm512_sub_epi8(bytes_before, _mm512_set1_epi8('0'));
    constexpr __mmask64 known_before = first ? ~__mmask64{1} : ~__mmask64{0};
    const __mmask64 digit_k = _mm512_cmplt_epu8_mask(values, _mm512_set1_epi8(10));
    const __mmask64 after_digit_k =
        _mm512_cmplt_epu8_mask(values_before, _mm512_set1_epi8(10)) & known_before;
    const __mmask64 after_minus_k =
        _mm512_cmpeq_epi8_mask(bytes_before, _mm512_set1_epi8('-')) & known_before;

    // The findings of the bytes. In the first chunk the byte before, no text
    // of the scan, may flag byte 0 as after a lone sign: a stop there only
    // leaves the plain loop one token more.
    const __m512i classes =
        _mm512_and_si512(_mm512_permutexvar_epi8(bytes, _mm512_load_si512(k.byte_class)),
                         _mm512_permutexvar_epi8(bytes_before, _mm512_load_si512(k.class_before)));
    c.flags = _mm512_ternarylogic_epi64(c.flags, classes, bytes, 0xFE); // a | b | c

    const __m512i pair_values = _mm512_maskz_add_epi8(
        digit_k,
        _mm512_maskz_permutexvar_epi8(after_digit_k, values_before, _mm512_load_si512(k.times_ten)),
        values);

    const std::uint64_t digit = digit_k;
    const std::uint64_t after_digit = after_digit_k;
    const std::uint64_t terminators = after_digit & ~digit;
    const std::uint64_t pairs = digit & after_digit;
    // Bit i: the four bytes from i - 5 to i - 2 are digits.
    const std::uint64_t four_before = bytes_back<2>(pairs, s.pairs) & bytes_back<4>(pairs, s.pairs);
    c.six_digits |= pairs & four_before;
    // The digits of the runs after a minus: the first digit of such a run,
    // added, carries through the run; a run that goes on from the chunk
    // before is negative where its digit there was, carried in at bit 0.
    const std::uint64_t negative_starts = static_cast<std::uint64_t>(after_minus_k) & digit;
    const std::uint64_t negative_digits =
        ((digit + negative_starts + (s.negative >> 63)) ^ digit) & digit;

    // Token k's bits, taken from its terminator's.
    const auto count = static_cast<unsigned>(std::popcount(terminators));
    const auto negative =
        static_cast<__mmask32>(_pext_u64(bytes_back<1>(negative_digits, s.negative), terminators));
    // Lane k's bytes to gather: the pair at e always (a lone digit's pair is
    // itself); the pair at e - 2 where the token has two digits or more (it
    // is zero at no digit); the fifth digit where it has five.
    const std::uint64_t pair_mask =
        even_bits | _pdep_u64(_pext_u64(bytes_back<2>(digit, s.digit), terminators), odd_bits);
    const std::uint64_t fifth_mask = _pdep_u64(_pext_u64(four_before, terminators), even_bits);

    // Lane k: the table index of token k's last digit, in both bytes.
    const __m512i last_digits = _mm512_permutexvar_epi8(
        _mm512_load_si512(k.token_lanes),
        _mm512_maskz_compress_epi8(terminators, _mm512_load_si512(k.last_digit_index)));
    const __m512i pair_bytes = _mm512_maskz_permutex2var_epi8(
        pair_mask, s.pair_values, _mm512_add_epi8(last_digits, _mm512_load_si512(k.pair_offsets)),
        pair_values);
    const __m512i fifth = _mm512_maskz_permutex2var_epi8(
        fifth_mask, s.values, _mm512_add_epi8(last_digits, _mm512_load_si512(k.fifth_offsets)),
        values);
    // The pairs give up to 9999 (100 times the one at e - 2, plus the one at
    // e); with the fifth digit times 10000 in 16 bits, the value is exact
    // where that digit is at most 3. Out of range: a fifth digit from 4, or a
    // magnitude above 32767 (32768 when negative).
    const __m512i magnitude =
        _mm512_add_epi16(_mm512_maddubs_epi16(pair_bytes, _mm512_set1_epi16(0x6401)),
                         _mm512_mullo_epi16(fifth, _mm512_set1_epi16(10000)));
    const __m512i largest =
        _mm512_mask_blend_epi16(negative, _mm512_set1_epi16(32767), _mm512_set1_epi16(-32768));
    c.out_of_range =
        _mm512_ternarylogic_epi64(c.out_of_range, _mm512_subs_epu16(magnitude, largest),
                                  _mm512_subs_epu16(fifth, _mm512_set1_epi16(3)),
                                  0xFE); // a | b | c
    _mm512_storeu_si512(
        out, _mm512_mask_sub_epi16(magnitude, negative, _mm512_setzero_si512(), magnitude));
    s.digit = digit;
    s.pairs = pairs;
    s.negative = negative_digits;
    s.values = values;
    s.pair_values = pair_values;
    return count;
}

// Where a read may begin behind the tokens that the step of `chunk` took:
// behind its last white space or last digit of a run, short of its last
// byte, whose token (if any) the next chunk owns. Every chunk a step took
// without a finding has one.
HANG2WAV_AVX512 const char* resume_after(const char* chunk) {
    const __m512i bytes = _mm512_loadu_si512(chunk);
    const std::uint64_t digit =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    const std::uint64_t space =
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) |
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')), _mm512_set1_epi8(5));
    const std::uint64_t read_begins = (space | digit_run_ends(digit)) & ~last_block_byte;
    return chunk + 64 - std::countl_zero(read_begins);
}

// How a scan ends at a chunk with a finding: it keeps the chunk's tokens
// whose terminators come before the first problem (a byte found, or the
// terminator of a value out of range), and the plain loop reads from behind
// them through the problem's token. A text with now and then a token for the
// plain loop reads that token alone the plain way, not the rest of its chunk.
struct chunk_stop {
    std::uint64_t kept; // the terminators of the tokens kept
    const char* plain_end;
};

template <bool first>
HANG2WAV_AVX512 chunk_stop stop_in_chunk(const char* chunk, const chunk_checks& c) {
    constexpr std::uint64_t known_before = first ? ~std::uint64_t{1} : ~std::uint64_t{0};
    const std::uint64_t digit = _mm512_cmplt_epu8_mask(
        _mm512_sub_epi8(_mm512_loadu_si512(chunk), _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    const std::uint64_t after_digit =
        _mm512_cmplt_epu8_mask(
            _mm512_sub_epi8(_mm512_loadu_si512(chunk - 1), _mm512_set1_epi8('0')),
            _mm512_set1_epi8(10)) &
        known_before;
    const std::uint64_t terminators = after_digit & ~digit;
    const std::uint64_t problems =
        _mm512_test_epi8_mask(c.flags, _mm512_set1_epi8(static_cast<char>(any_flag))) |
        c.six_digits |
        _pdep_u64(_mm512_test_epi16_mask(c.out_of_range, c.out_of_range), terminators);
    // A finding always marks a byte; were none marked, the last byte keeps
    // the stop within the chunk.
    const auto at = static_cast<unsigned>(std::countr_zero(problems | last_block_byte));
    return {terminators & ((std::uint64_t{1} << at) - 1), chunk + at + 1};
}

// Where a read begins behind the last token kept.
inline const char* behind_last_kept(const char* chunk, std::uint64_t kept) {
    return chunk + 63 - std::countl_zero(kept);
}

} // namespace

HANG2WAV_AVX512 scan_result scan_samples_avx512(const char* next, const char* limit,
                                                std::int16_t* out, std::size_t room) {
    // Each step may store a whole vector: the steps that have both their
    // chunk and room for 32 samples.
    const auto [steps, end_stop] = whole_steps_in(next, limit, room);
    if (steps == 0) {
        return stop_at(next, 0, end_stop);
    }
    const char* const end = next + steps * chunk_size;
    chunk_state state{0, 0, 0, _mm512_setzero_si512(), _mm512_setzero_si512()};
    // The first chunk, whose byte before is no text of the scan, is stepped
    // and tested alone.
    chunk_checks checks = no_findings();
    std::size_t written = step_chunk<true>(next, state, checks, out);
    if (found_any(checks)) {
        const chunk_stop stop = stop_in_chunk<true>(next, checks);
        return stop_at(stop.kept == 0 ? next : behind_last_kept(next, stop.kept),
                       static_cast<std::size_t>(std::popcount(stop.kept)), scan_stop::plain_block,
                       stop.plain_end);
    }
    const char* chunk = next + chunk_size;
    std::size_t block_size = first_block_chunks;
    while (chunk < end) {
        const auto left = static_cast<std::size_t>(end - chunk) / chunk_size;
        const char* const block_end = chunk + (left < block_size ? left : block_size) * chunk_size;
        block_size = block_size < block_chunks ? 2 * block_size : block_chunks;
        const chunk_state block_state = state;
        const char* const block = chunk;
        const std::size_t block_written = written;
        checks = no_findings();
        for (; chunk < block_end; chunk += chunk_size) {
            written += step_chunk<false>(chunk, state, checks, out + written);
        }
        if (!found_any(checks)) {
            continue;
        }
        // The block again, tested at each chunk: the scan stops at the first
        // chunk with a finding, behind the tokens it keeps of it.
        state = block_state;
        written = block_written;
        for (chunk = block; chunk < block_end; chunk += chunk_size) {
            checks = no_findings();
            const unsigned count = step_chunk<false>(chunk, state, checks, out + written);
            if (found_any(checks)) {
                const chunk_stop stop = stop_in_chunk<false>(chunk, checks);
                return stop_at(stop.kept == 0 ? resume_after(chunk - chunk_size)
                                              : behind_last_kept(chunk, stop.kept),
                               written + static_cast<std::size_t>(std::popcount(stop.kept)),
                               scan_stop::plain_block, stop.plain_end);
            }
            written += count;
        }
    }
    return stop_at(resume_after(end - chunk_size), written, end_stop);
}

#endif
