// SPDX-License-Identifier: MIT
// The swar loop: 64-byte blocks from where the last one ended (scan_blocks.h),
// token by token, classified eight bytes at a time in 64-bit words with plain integer
// arithmetic, so that it runs alike on every processor and byte order.

#include "scan_blocks.h"
#include "scan_loops.h"

#include <bit>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

// ---- words of eight bytes, the lowest byte of a word the one at the lowest address ----

constexpr std::uint64_t each_byte(std::uint8_t value) {
    return std::uint64_t{0x0101010101010101} * value;
}

constexpr std::uint64_t high_bits = each_byte(0x80);
constexpr std::uint64_t low_seven_bits = each_byte(0x7F);

constexpr std::uint64_t reverse_bytes(std::uint64_t word) {
    word = ((word & 0x00FF00FF00FF00FF) << 8) | ((word >> 8) & 0x00FF00FF00FF00FF);
    word = ((word & 0x0000FFFF0000FFFF) << 16) | ((word >> 16) & 0x0000FFFF0000FFFF);
    return (word << 32) | (word >> 32);
}
static_assert(reverse_bytes(0x0102030405060708) == 0x0807060504030201);

// The eight bytes at `p` as a word whose lowest byte is p[0], on either byte order.
std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = reverse_bytes(word);
    }
    return word;
}

// The tests below take a word of bytes below 0x80 and set the high bit of
// each byte that passes: no sum carries into the next byte. The other bits
// of the result are left over; the caller rules out the bytes from 0x80 up.

// Bytes at least `low`, for `low` up to 0x80.
constexpr std::uint64_t at_least(std::uint64_t seven_bit, unsigned low) {
    return seven_bit + each_byte(static_cast<std::uint8_t>(0x80 - low));
}

constexpr std::uint64_t between(std::uint64_t seven_bit, char low, char high) {
    return at_least(seven_bit, static_cast<unsigned>(low)) &
           ~at_least(seven_bit, static_cast<unsigned>(high) + 1);
}

constexpr std::uint64_t equal_to(std::uint64_t seven_bit, char value) {
    return ~((seven_bit ^ each_byte(static_cast<std::uint8_t>(value))) + low_seven_bits);
}

// The high bits of the bytes of `word` as bit i for byte i.
constexpr std::uint64_t byte_bits(std::uint64_t word) {
    return ((word & high_bits) * 0x0002040810204081) >> 56;
}
static_assert(byte_bits(0x8000000000008001) == 0x82);

// One 64-byte block as bit masks, bit i for byte i.
struct block_classes {
    std::uint64_t digit = 0;
    std::uint64_t sign = 0;  // '+' or '-'
    std::uint64_t minus = 0; // '-'
    bool stray = false;      // a byte of the block is no digit, white space nor sign
};

block_classes classify_block(const char* p) {
    block_classes c;
    std::uint64_t stray = 0;
    for (std::size_t word_index = 0; word_index < 8; ++word_index) {
        const std::uint64_t word = load_word(p + 8 * word_index);
        const std::uint64_t seven_bit = word & low_seven_bits;
        const std::uint64_t digit = between(seven_bit, '0', '9');
        const std::uint64_t space = between(seven_bit, '\t', '\r') | equal_to(seven_bit, ' ');
        const std::uint64_t minus = equal_to(seven_bit, '-');
        const std::uint64_t sign = minus | equal_to(seven_bit, '+');
        stray |= word | ~(digit | space | sign);
        const std::size_t shift = 8 * word_index;
        c.digit |= byte_bits(digit) << shift;
        c.sign |= byte_bits(sign) << shift;
        c.minus |= byte_bits(minus) << shift;
    }
    c.stray = (stray & high_bits) != 0;
    return c;
}

// ---- blocks of 64 bytes from where the last one ended (scan_blocks.h) ----

// A block's plan and the masks its conversion reads.
struct swar_block {
    block_plan plan;
    std::uint64_t digit = 0;
    std::uint64_t minus = 0;
};

swar_block plan_swar_block(const char* p) {
    const block_classes c = classify_block(p);
    // With a stray byte the reading ends in the plain loop, at that byte or before it.
    return {c.stray ? plain_block_plan() : plan_block(c.digit, lone_signs(c.sign, c.digit)),
            c.digit, c.minus};
}

// The magnitude of the token of `length` digits (1 to 5) that ends at `last`.
// Reads the eight bytes up to `last`, up to seven of them before the block.
std::uint32_t token_magnitude(const char* last, unsigned length) {
    const unsigned before = 64 - 8 * length;
    return eight_digits_value((load_word(last - 7) & each_byte(0x0F)) >> before << before);
}

// Converts the planned tokens into `out`. Gives the number stored, or 0 when
// one is out of range (a plan takes at least one token).
std::size_t convert_tokens(const char* block, const swar_block& tokens, std::int16_t* out) {
    // Each value plus 32768 is below 2^16 exactly when it is a sample.
    std::uint32_t offset_values = 0;
    std::int16_t* to = out;
    // The first digit of each digit run: the k-th is the start of the k-th token taken.
    std::uint64_t starts = tokens.digit & ~(tokens.digit << 1);
    const std::uint64_t negatives = tokens.minus << 1;
    for (std::uint64_t ends = tokens.plan.ends; ends != 0; ends &= ends - 1, starts &= starts - 1) {
        const auto last = static_cast<std::size_t>(std::countr_zero(ends));
        // The bit keeps the count defined; a token's start is always set below it.
        const auto first = static_cast<std::size_t>(std::countr_zero(starts | last_block_byte));
        const std::uint32_t magnitude =
            token_magnitude(block + last, static_cast<unsigned>(last - first + 1));
        const auto negative = static_cast<std::uint32_t>(negatives >> first) & 1;
        const std::uint32_t value = (magnitude ^ (0 - negative)) + negative;
        offset_values |= value + 32768;
        *to++ = static_cast<std::int16_t>(value);
    }
    return offset_values >> 16 == 0 ? static_cast<std::size_t>(to - out) : 0;
}

} // namespace

scan_result scan_samples_swar(const char* next, const char* limit, std::int16_t* out,
                              std::size_t room) {
    return scan_blocks(next, limit, out, room, plan_swar_block, convert_tokens);
}
