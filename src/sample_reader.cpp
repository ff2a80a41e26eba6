// SPDX-License-Identifier: MIT
#include "sample_reader.h"

#include "platform.h"
#include "scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace {

enum class number_kind { rate, sample };

// Large enough to lie outside both ranges, small enough that value * 10 + 9
// never overflows: long digit runs saturate here instead of wrapping.
constexpr std::uint64_t saturated_magnitude = std::uint64_t{1} << 40;
constexpr std::uint64_t max_rate = 4294967295U;
constexpr std::uint64_t max_positive_sample = 32767;
constexpr std::uint64_t max_negative_sample = 32768;

// The buffer begins with the bytes that a scan may read before `next`, zeros
// that hold no text. Then come up to scan_block_size - 1 bytes kept from the
// previous read, then one read.
constexpr std::size_t read_margin = scan_lookbehind;

// Samples stored per scan call; the clip grows by at least this many at once.
constexpr std::size_t scan_room = 8192;

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char* buffer_front(input_stream& in) {
    return in.buffer.get() + read_margin;
}

// Makes at least one byte available, reading the next part of the file
// once the buffer is used up. False at the end of the file, or when a
// read failed, which also sets `bad`: once the bytes that came before the
// failure are used up, so that every loop reads the same bytes.
bool refill_when_empty(input_stream& in) {
    if (in.next != in.limit) {
        return true;
    }
    if (in.error_behind_buffer) {
        in.bad = true;
    }
    if (in.bad) {
        return false;
    }
    char* front = buffer_front(in);
    const std::size_t got = std::fread(front, 1, in.buffer_size, in.file.get());
    in.next = front;
    in.limit = front + got;
    in.error_behind_buffer = std::ferror(in.file.get()) != 0;
    if (got == 0) {
        in.bad = in.error_behind_buffer;
        return false;
    }
    return true;
}

// Moves the unread bytes (fewer than a scan block) to the front of the
// buffer and reads behind them until a whole scan block is buffered. False
// once a read came back short, at the end of the file or on an error; the
// plain loop meets either on its own next read.
bool refill_keeping_the_rest(input_stream& in) {
    const auto kept = static_cast<std::size_t>(in.limit - in.next);
    char* front = buffer_front(in);
    std::memmove(front, in.next, kept);
    std::size_t filled = kept;
    bool more = !in.error_behind_buffer;
    while (filled < scan_block_size && more) {
        const std::size_t got = std::fread(front + filled, 1, in.buffer_size, in.file.get());
        filled += got;
        in.error_behind_buffer = std::ferror(in.file.get()) != 0;
        more = got == in.buffer_size && !in.error_behind_buffer;
    }
    in.next = front;
    in.limit = front + filled;
    return more;
}

// Consumes white space. False when no byte is left after it.
bool skip_space(input_stream& in) {
    while (refill_when_empty(in)) {
        while (in.next != in.limit && is_space(*in.next)) {
            ++in.next;
        }
        if (in.next != in.limit) {
            return true;
        }
    }
    return false;
}

struct digit_run {
    std::uint64_t magnitude = 0; // saturated
    bool any = false;
    bool hit_end = false; // the run stopped at the end of the file
};

// Whether the eight bytes of `word` are all decimal digits, 0x30 to 0x39:
// each byte's high nibble is 3 and stays 3 when 6 is added to the byte (0x3A
// and up reach 0x40), so that every byte of the result is 0x33. A sum that
// carries into the next byte comes from a byte that fails the first test.
bool eight_digit_bytes(std::uint64_t word) {
    constexpr std::uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0;
    return ((word & high_nibbles) | (((word + 0x0606060606060606) & high_nibbles) >> 4)) ==
           0x3333333333333333;
}

// Takes the digits of a long run eight at a time while the buffer holds them.
void consume_eight_digit_groups(input_stream& in, digit_run& run) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t hundred_million = 100000000;
        std::uint64_t word;
        while (in.limit - in.next >= 8 &&
               (std::memcpy(&word, in.next, sizeof word), eight_digit_bytes(word))) {
            run.magnitude = run.magnitude > saturated_magnitude / hundred_million
                                ? saturated_magnitude
                                : std::min(run.magnitude * hundred_million +
                                               eight_digits_value(word - 0x3030303030303030),
                                           saturated_magnitude);
            run.any = true;
            in.next += 8;
        }
    }
}

// Consumes every digit at the reading position, however many there are.
digit_run consume_digits(input_stream& in) {
    digit_run run;
    while (refill_when_empty(in)) {
        consume_eight_digit_groups(in, run);
        while (in.next != in.limit && is_digit(*in.next)) {
            run.magnitude = run.magnitude * 10 + static_cast<std::uint64_t>(*in.next - '0');
            if (run.magnitude > saturated_magnitude) {
                run.magnitude = saturated_magnitude;
            }
            run.any = true;
            ++in.next;
        }
        if (in.next != in.limit) {
            return run;
        }
    }
    run.hit_end = !in.bad;
    return run;
}

// Reads one token by the rules of `kind`; no value when it breaks them.
std::optional<std::int64_t> read_number(input_stream& in, number_kind kind) {
    if (!can_read_on(in)) {
        in.failed = true;
        return std::nullopt;
    }
    if (!skip_space(in)) {
        in.end_of_input = !in.bad;
        in.failed = true;
        return std::nullopt;
    }
    bool negative = false;
    if (*in.next == '+') {
        ++in.next;
    } else if (*in.next == '-' && kind == number_kind::sample) {
        negative = true;
        ++in.next;
    }
    const digit_run run = consume_digits(in);
    in.end_of_input = in.end_of_input || run.hit_end;
    const std::uint64_t limit = kind == number_kind::rate ? max_rate
                                : negative                ? max_negative_sample
                                                          : max_positive_sample;
    if (!run.any || in.bad || run.magnitude > limit) {
        in.failed = true;
        return std::nullopt;
    }
    const auto magnitude = static_cast<std::int64_t>(run.magnitude);
    return negative ? -magnitude : magnitude;
}

// Appends to a clip's samples in steps: the vector grows by whole chunks,
// which the loops then fill in place, and is cut back to the samples
// actually stored when the sink goes away. Once `limit` samples are stored,
// the loops go on into a scratch block that is used again and again, and
// the sink only counts what they put there.
struct sample_sink {
    sample_array& samples;
    std::uint64_t& not_stored;
    std::size_t count;
    std::size_t limit;
    std::array<std::int16_t, scan_room> scratch;

    sample_sink(sound_clip& clip, std::size_t storage_limit)
        : samples(clip.samples), not_stored(clip.samples_not_stored), count(samples.size()),
          limit(std::max(storage_limit, count)) {}
    ~sample_sink() { samples.resize(count); }
    sample_sink(const sample_sink&) = delete;
    sample_sink& operator=(const sample_sink&) = delete;

    bool full() const { return count == limit; }
    // Room for at least `least` more samples, at most up to the limit: up to
    // scan_room more, within the capacity reserved when that holds `least`,
    // so that a reservation made from the file size is never left.
    std::size_t room(std::size_t least) {
        if (full()) {
            return scratch.size();
        }
        if (samples.size() - count < least) {
            const std::size_t capacity = samples.capacity();
            samples.resize(std::min(limit, count + least <= capacity
                                               ? std::min(capacity, count + scan_room)
                                               : count + std::max(least, scan_room)));
        }
        return samples.size() - count;
    }
    // Room there is without growing the vector or passing the limit.
    std::size_t spare() const {
        return full() ? scratch.size() : std::min(samples.capacity(), limit) - count;
    }
    std::int16_t* end() { return full() ? scratch.data() : samples.data() + count; }
    void commit(std::size_t stored) {
        if (full()) {
            not_stored += stored;
        } else {
            count += stored;
        }
    }
};

// Reads one sample the plain way and stores it; false when the read gave no
// value, which ends the reading.
bool read_plain_sample(input_stream& in, sample_sink& sink) {
    const auto sample = read_number(in, number_kind::sample);
    if (!sample) {
        return false;
    }
    sink.room(1);
    *sink.end() = static_cast<std::int16_t>(*sample);
    sink.commit(1);
    return true;
}

// Reserves room for as many samples as the rest of the file can hold (every
// sample but the last takes at least two bytes), up to `limit` in all. Only a
// hint: without a size, or when the reservation fails, the samples grow as
// they come.
void reserve_for_file(const input_stream& in, sample_array& samples, std::size_t limit) {
    const std::optional<std::uintmax_t> size = regular_file_size(in.file.get());
    if (!size || samples.size() >= limit) {
        return;
    }
    const std::uintmax_t bound = std::min<std::uintmax_t>(*size / 2 + 1, limit - samples.size());
    if (bound > samples.max_size() - samples.size()) {
        return;
    }
    try {
        samples.reserve(samples.size() + static_cast<std::size_t>(bound));
    } catch (const std::bad_alloc&) {
        return;
    }
    advise_large_pages(samples.data(), samples.capacity() * sizeof(std::int16_t));
}

// Reads samples with `scan` while a whole scan block is buffered, and with
// the plain loop where the scan leaves a token or a block to it. False when
// the reading has ended; true when the plain loop is to read the rest.
bool scan_samples(input_stream& in, sample_sink& sink, scan_function scan) {
    bool more_input = true;
    for (;;) {
        if (static_cast<std::size_t>(in.limit - in.next) < scan_block_size) {
            if (!more_input) {
                return true;
            }
            more_input = refill_keeping_the_rest(in);
            continue;
        }
        if (sink.spare() < scan_block_samples) {
            // Near the end of the reserved capacity, or with none reserved:
            // the plain loop grows the vector only when a sample needs it.
            if (!read_plain_sample(in, sink)) {
                return false;
            }
            continue;
        }
        const std::size_t room = sink.room(scan_block_samples);
        const scan_result step = scan(in.next, in.limit, sink.end(), room);
        in.next = step.next;
        sink.commit(step.written);
        switch (step.stop) {
        case scan_stop::need_input:
        case scan_stop::need_room:
            break;
        case scan_stop::plain_token:
            if (!read_plain_sample(in, sink)) {
                return false;
            }
            break;
        case scan_stop::plain_block:
            do {
                if (!read_plain_sample(in, sink)) {
                    return false;
                }
            } while (in.next < step.plain_end);
            break;
        }
    }
}

} // namespace

input_stream open_sample_stream(std::FILE* file, std::size_t buffer_size) {
    input_stream in;
    in.file.reset(file);
    if (!in.file) {
        in.failed = true;
        return in;
    }
    // Reads go straight into our own buffer; stdio's would only add a copy.
    std::setvbuf(in.file.get(), nullptr, _IONBF, 0);
    in.buffer_size = buffer_size;
    // Left uninitialised, as make_unique_for_overwrite would (libc++ has that
    // only from version 16): the text fills it before any byte is looked at.
    in.buffer.reset(new char[read_margin + scan_block_size + buffer_size]);
    std::memset(in.buffer.get(), 0, read_margin);
    in.next = in.limit = buffer_front(in);
    return in;
}

input_stream open_sample_file(const std::string& path, std::size_t buffer_size) {
    return open_sample_stream(open_input_file(path), buffer_size);
}

void read_sample_rate(input_stream& in, sound_clip& clip) {
    if (const auto rate = read_number(in, number_kind::rate)) {
        clip.sample_rate = static_cast<std::uint32_t>(*rate);
    }
}

void read_samples(input_stream& in, sound_clip& clip, std::size_t storage_limit) {
    read_samples_with(in, clip, loop_to_run(in.loop), storage_limit);
}

void read_samples_with(input_stream& in, sound_clip& clip, const scan_loop_row& loop,
                       std::size_t storage_limit) {
    if (can_read_on(in)) {
        reserve_for_file(in, clip.samples, storage_limit);
    }
    sample_sink sink(clip, storage_limit);
    in.loop_used = &loop;
    if (loop.scan != nullptr && can_read_on(in) && !scan_samples(in, sink, loop.scan)) {
        return;
    }
    while (read_plain_sample(in, sink)) {
    }
}
