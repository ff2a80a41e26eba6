// The portable loop: 64-byte blocks from where the last one ended, token by
// token, classified eight bytes at a time in 64-bit words with plain integer
// arithmetic, so that it runs alike on every processor and byte order.

#include "scan.h"

#include <bit>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

scan_result stop_at(const char* next, std::size_t written, scan_stop stop,
                    const char* plain_end = nullptr) {
    return {next, written, stop, plain_end};
}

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
// each byte that passes: no sum carries into the next byte. The caller rules
// out the bytes from 0x80 up.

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

// The high bit of each byte of `marks` (only high bits set) as bit i for byte i.
constexpr std::uint64_t byte_bits(std::uint64_t marks) {
    return (marks * 0x0002040810204081) >> 56;
}

// One word's classes, as the high bit of each byte.
struct word_classes {
    std::uint64_t digit;
    std::uint64_t not_blank; // neither a digit nor white space: a sign or a stray byte
    std::uint64_t stray;     // neither a digit, white space nor a sign
};

constexpr word_classes classify_word(std::uint64_t word) {
    const std::uint64_t seven_bit = word & low_seven_bits;
    const std::uint64_t ascii = ~word & high_bits;
    const std::uint64_t digit = between(seven_bit, '0', '9') & ascii;
    const std::uint64_t space = (between(seven_bit, '\t', '\r') | equal_to(seven_bit, ' ')) & ascii;
    const std::uint64_t sign = (equal_to(seven_bit, '+') | equal_to(seven_bit, '-')) & ascii;
    return {digit, high_bits & ~(digit | space), high_bits & ~(digit | space | sign)};
}

// ---- blocks of 64 bytes from where the last one ended, token by token ----
//
// A step takes the whole tokens of the block, the ones whose next byte is in
// the block too, and goes on behind the last of them.

// One 64-byte block as bit masks, bit i for byte i.
struct block_classes {
    std::uint64_t digit = 0;
    std::uint64_t not_blank = 0;
    bool stray = false; // a byte of the block is neither a digit, white space nor a sign
};

block_classes classify_block(const char* p) {
    block_classes c;
    std::uint64_t stray = 0;
    for (unsigned word = 0; word < 8; ++word) {
        const word_classes w = classify_word(load_word(p + 8 * word));
        c.digit |= byte_bits(w.digit) << (8 * word);
        c.not_blank |= byte_bits(w.not_blank) << (8 * word);
        stray |= w.stray;
    }
    c.stray = stray != 0;
    return c;
}

// The tokens a scan step takes from a block.
struct block_plan {
    std::uint64_t ends = 0;   // the last digit of each token taken
    std::uint64_t starts = 0; // the first digit of each token taken
    unsigned taken = 0;       // bytes taken, up to the last token's end; 0: none
    bool unusual = false;     // the bytes taken need the plain loop
};

constexpr std::uint64_t last_byte = std::uint64_t{1} << 63;

// Plans the step that takes every whole token of the block, the digit runs
// whose next byte is in the block too. The block is fine for a scan when the
// bytes taken hold only white space, signs that come right before a digit
// and digit runs of at most five digits, and no byte of it is stray.
block_plan plan_block(const block_classes& c) {
    block_plan plan;
    const std::uint64_t digit = c.digit;
    plan.ends = digit & ~(digit >> 1) & ~last_byte;
    if (plan.ends == 0) {
        return plan;
    }
    plan.taken = 64 - static_cast<unsigned>(std::countl_zero(plan.ends));
    const std::uint64_t taken = (std::uint64_t{1} << plan.taken) - 1; // plan.taken < 64
    plan.starts = digit & ~(digit << 1) & taken;
    const std::uint64_t lone_sign = c.not_blank & ~(digit >> 1);
    const std::uint64_t two_digits = digit & (digit >> 1);
    const std::uint64_t four_digits = two_digits & (two_digits >> 2);
    const std::uint64_t six_digits = four_digits & (two_digits >> 4);
    plan.unusual = c.stray || ((lone_sign | six_digits) & taken) != 0;
    return plan;
}

// The value of the token of `length` digits (1 to 5) that ends at `last`,
// negative when a minus comes right before it and is in the block. Reads the
// eight bytes up to `last`, up to seven of them before the block. Sets
// `out_of_range` when the value is no sample.
std::int16_t token_value(const char* block, unsigned first, unsigned last,
                         std::uint32_t& out_of_range) {
    const std::uint64_t word = load_word(block + last - 7);
    const unsigned before_token = 8 * (7 - (last - first + 1)); // the byte before, 16 to 48
    const std::uint64_t digits = word & each_byte(0x0F) & (~std::uint64_t{0} << (before_token + 8));
    const std::uint32_t magnitude = eight_digits_value(digits);
    const std::uint32_t negative =
        static_cast<std::uint32_t>(first != 0) &
        static_cast<std::uint32_t>(static_cast<char>((word >> before_token) & 0xFF) == '-');
    out_of_range |= static_cast<std::uint32_t>(magnitude > 32767 + negative);
    return static_cast<std::int16_t>((magnitude ^ (0 - negative)) + negative);
}

// Converts the planned tokens into `out`; false when one is out of range.
bool convert_tokens(const char* block, const block_plan& plan, std::int16_t* out) {
    std::uint32_t out_of_range = 0;
    std::uint64_t starts = plan.starts;
    for (std::uint64_t ends = plan.ends; ends != 0; ends &= ends - 1, starts &= starts - 1) {
        *out++ = token_value(block, static_cast<unsigned>(std::countr_zero(starts)),
                             static_cast<unsigned>(std::countr_zero(ends)), out_of_range);
    }
    return out_of_range == 0;
}

} // namespace

scan_result scan_samples_swar(const char* next, const char* limit, std::int16_t* out,
                              std::size_t room) {
    std::size_t written = 0;
    for (;;) {
        if (static_cast<std::size_t>(limit - next) < scan_block_size) {
            return stop_at(next, written, scan_stop::need_input);
        }
        if (room - written < scan_block_samples) {
            return stop_at(next, written, scan_stop::need_room);
        }
        const block_classes c = classify_block(next);
        const block_plan plan = plan_block(c);
        if (plan.taken == 0) {
            if ((c.digit | c.not_blank) != 0) {
                return stop_at(next, written, scan_stop::plain_token);
            }
            next += scan_block_size;
            continue;
        }
        if (plan.unusual || !convert_tokens(next, plan, out + written)) {
            return stop_at(next, written, scan_stop::plain_block, next + plan.taken);
        }
        written += static_cast<std::size_t>(std::popcount(plan.ends));
        next += plan.taken;
    }
}
