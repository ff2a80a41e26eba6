// SPDX-License-Identifier: MIT
#pragma once

// The scan contract: the fast loops behind read_samples, one file per
// instruction set (scan_<set>.cpp), each a row of the table in scan_loops.h. Each
// scans text in a buffer 64 bytes at a time and stores the samples of every block that holds
// nothing but white space, signs and tokens of at most five digits whose values lie in range; it
// stops before any other block and leaves that to the plain token-at-a-time loop. A token is taken
// only once the byte after its last digit is in the block, so no token that could go on past the
// buffered text is ever judged here.

#include <cstddef>
#include <cstdint>

// Bytes a scan needs from `next`; one step looks at this many.
inline constexpr std::size_t scan_block_size = 64;
// The most samples one scan step stores; a scan needs room for this many.
inline constexpr std::size_t scan_block_samples = 32;
// Bytes before `next` that a scan may read and ignore.
inline constexpr std::size_t scan_lookbehind = 8;

enum class scan_stop {
    need_input,  // fewer than scan_block_size bytes are left
    need_room,   // fewer than scan_block_samples samples of room are left
    plain_block, // read plain tokens until the reading position reaches `plain_end`
    plain_token, // read one plain token (one that may go on past the text)
};

struct scan_result {
    const char* next = nullptr; // where the next read begins
    std::size_t written = 0;    // samples stored at `out`
    scan_stop stop = scan_stop::need_input;
    const char* plain_end = nullptr; // with plain_block
};

inline scan_result stop_at(const char* next, std::size_t written, scan_stop stop,
                           const char* plain_end = nullptr) {
    return {next, written, stop, plain_end};
}

// The whole steps of scan_block_size bytes, each with room for
// scan_block_samples samples, that fit in the text and the room; and the stop
// after them: need_input where the text runs out first, else need_room.
struct whole_steps {
    std::size_t count;
    scan_stop stop;
};

inline whole_steps whole_steps_in(const char* next, const char* limit, std::size_t room) {
    const std::size_t by_input = static_cast<std::size_t>(limit - next) / scan_block_size;
    const std::size_t by_room = room / scan_block_samples;
    return by_input <= by_room ? whole_steps{by_input, scan_stop::need_input}
                               : whole_steps{by_room, scan_stop::need_room};
}

// Masks over a 64-byte block, bit i for byte i, shared by the loops.
inline constexpr std::uint64_t last_block_byte = std::uint64_t{1} << 63;

// The last digit of each run of digits.
constexpr std::uint64_t digit_run_ends(std::uint64_t digit) {
    return digit & ~(digit >> 1);
}

// The signs not followed by a digit: such a token gives no value.
constexpr std::uint64_t lone_signs(std::uint64_t sign, std::uint64_t digit) {
    return sign & ~(digit >> 1);
}

// The digits that begin six digits in a row: such a token goes the plain way.
constexpr std::uint64_t six_digit_starts(std::uint64_t digit) {
    const std::uint64_t two_digits = digit & (digit >> 1);
    return two_digits & (two_digits >> 2) & (two_digits >> 4);
}
static_assert(six_digit_starts(0x3F) == 1 && six_digit_starts(0x1F) == 0);
// Past byte 63 come no digits: a run there ends with the block.
static_assert(six_digit_starts(~std::uint64_t{0}) == ~std::uint64_t{0} >> 5);

// The value of eight digit values (0 to 9), one per byte of `digits`, the
// byte at the lowest address the most significant digit; on a little-endian
// host, where that byte is the lowest of the word.
inline std::uint32_t eight_digits_value(std::uint64_t digits) {
    constexpr std::uint64_t mask = 0x000000FF000000FF;
    constexpr std::uint64_t mul1 = 100 + (std::uint64_t{1000000} << 32);
    constexpr std::uint64_t mul2 = 1 + (std::uint64_t{10000} << 32);
    digits = digits * 10 + (digits >> 8);
    return static_cast<std::uint32_t>(
        (((digits & mask) * mul1) + (((digits >> 16) & mask) * mul2)) >> 32);
}

// The instruction sets this build has loops for: the one place that tests
// the target. Each is 1 or 0, as a loop's row in scan_loops.h takes it; the
// loop's file scan_<set>.cpp compiles to nothing where it is 0.
#if defined(__x86_64__)
#define HANG2WAV_X86_64 1
#else
#define HANG2WAV_X86_64 0
#endif
// The NEON loop's masks and words are little-endian: AArch64 in that order.
#if defined(__aarch64__) && defined(__AARCH64EL__)
#define HANG2WAV_AARCH64_LITTLE_ENDIAN 1
#else
#define HANG2WAV_AARCH64_LITTLE_ENDIAN 0
#endif

// A loop's scan: from `next`, which must be where a read begins (not inside
// a token), up to `limit`; stores up to `room` samples at `out`. Only call
// the scan of a loop that runs on this processor (scan_loop_available).
using scan_function = scan_result (*)(const char* next, const char* limit, std::int16_t* out,
                                      std::size_t room);
