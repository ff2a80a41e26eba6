#include "sample_reader.h"

#include <cstdint>
#include <optional>

namespace {

enum class number_kind { rate, sample };

// Large enough to lie outside both ranges, small enough that value * 10 + 9
// never overflows: long digit runs saturate here instead of wrapping.
constexpr std::uint64_t saturated_magnitude = std::uint64_t{1} << 40;
constexpr std::uint64_t max_rate = 4294967295U;
constexpr std::uint64_t max_positive_sample = 32767;
constexpr std::uint64_t max_negative_sample = 32768;

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Makes at least one byte available. False at the end of the file, or on a
// read error, which also sets `bad`.
bool fill(input_stream& in) {
    if (in.next != in.limit) {
        return true;
    }
    if (in.bad) {
        return false;
    }
    const std::size_t got = std::fread(in.buffer.get(), 1, in.buffer_size, in.file.get());
    in.next = in.buffer.get();
    in.limit = in.next + got;
    if (got == 0 && std::ferror(in.file.get()) != 0) {
        in.bad = true;
    }
    return got != 0;
}

// Consumes white space. False when no byte is left after it.
bool skip_space(input_stream& in) {
    while (fill(in)) {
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

// Consumes every digit at the reading position, however many there are.
digit_run consume_digits(input_stream& in) {
    digit_run run;
    while (fill(in)) {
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
    if (!good(in)) {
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
    in.buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    return in;
}

input_stream open_sample_file(const std::string& path, std::size_t buffer_size) {
    return open_sample_stream(std::fopen(path.c_str(), "r"), buffer_size);
}

void read_sample_rate(input_stream& in, sound_clip& clip) {
    if (const auto rate = read_number(in, number_kind::rate)) {
        clip.sample_rate = static_cast<std::uint32_t>(*rate);
    }
}

void read_samples(input_stream& in, sound_clip& clip) {
    while (!in.failed && !in.bad) {
        const auto sample = read_number(in, number_kind::sample);
        if (!sample) {
            return;
        }
        clip.samples.push_back(static_cast<std::int16_t>(*sample));
    }
}
