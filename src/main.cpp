// SPDX-License-Identifier: MIT
// hang2wav: converts a text file of 16-bit samples into a mono PCM WAVE file.

#include "platform.h"
#include "sample_reader.h"
#include "sound_clip.h"
#include "wav_writer.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum exit_status : int {
    status_done = 0,
    status_usage = 1,
    status_cannot_open = 2,
    status_no_sample_rate = 3,
    status_read_error = 4,
    status_too_many_samples = 5,
    status_not_writable = 6,
    status_out_of_memory = 7,
};

// Every line is flushed as it ends, so that lines on standard output and
// standard error keep the order in which they were written.
int fail(std::initializer_list<std::string_view> pieces, exit_status status) {
    write_console_line(stderr, pieces);
    return status;
}

void write_count_line(std::uint64_t count) {
    char digits[24];
    auto* const end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    write_console_line(stdout, {std::string_view(digits, static_cast<std::size_t>(end - digits)),
                                " samples read"});
}

int convert_sample_file_to_wav(const std::string& input_path) {
    write_console_line(stdout, {"reading `", input_path, "`"});
    input_stream in = open_sample_file(input_path);
    if (!can_read_on(in)) {
        return fail({"nem letezik: `", input_path, "`"}, status_cannot_open);
    }
    sound_clip clip;
    read_sample_rate(in, clip);
    const bool has_sample_rate = can_read_on(in);
    if (has_sample_rate) {
        read_samples(in, clip);
    }
    if (in.bad) {
        return fail({"olvasasi hiba: `", input_path, "`"}, status_read_error);
    }
    if (!has_sample_rate) {
        return fail({"ures file!"}, status_no_sample_rate);
    }
    write_count_line(samples_read(clip));
    switch (write_wav_file(input_path, clip)) {
    case wav_write_result::written:
        return status_done;
    case wav_write_result::too_many_samples:
        return fail({"tul sok minta!"}, status_too_many_samples);
    case wav_write_result::not_writable:
        break;
    }
    return fail({"nem irhato: `", wav_output_path(input_path), "`"}, status_not_writable);
}

int run(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) {
        // An empty vector has no program name; Linux delivers it as one empty string.
        const bool named = !arguments.empty() && !arguments[0].empty();
        const std::string_view program = named ? std::string_view(arguments[0]) : "hang2wav";
        return fail({"Hasznalat: ", program, " [input.hang]"}, status_usage);
    }
    return convert_sample_file_to_wav(arguments[1]);
}

} // namespace

int main(int argc, char** argv) {
    ignore_write_signals();
    remove_output_on_interrupt();
    try {
        return run(program_arguments(argc, argv));
    } catch (const std::bad_alloc&) {
        return fail({"nincs eleg memoria!"}, status_out_of_memory);
    }
}
