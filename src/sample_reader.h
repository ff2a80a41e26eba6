// SPDX-License-Identifier: MIT
#pragma once

// Reads a sample file: a sample rate, then signed 16-bit sample values, as
// decimal integers separated by white space.
//
// Token rules, for the rate and every sample alike:
//   - white space is exactly the six bytes space, \t, \n, \v, \f and \r;
//   - a token is an optional sign followed by one or more decimal digits;
//     the rate takes only '+', a sample '+' or '-';
//   - every digit of a token is consumed before its value is judged, and the
//     token ends before the first byte that is not a digit, which is where
//     the next read starts;
//   - the rate lies in 0..4294967295, a sample in -32768..32767.
//
// Every outcome is left in the stream's flags, never thrown: `failed` when a
// read gave no value, `end_of_input` when a read ran into the end of the
// file, `bad` when the file system reported an error while reading. Flags
// are only ever added. Apart from growing the clip's samples, reading does
// not allocate; the text is never held whole, only one buffer of it.
//
// Samples are read by a fast loop that takes 64 bytes at a time and converts
// many tokens per step (a vector loop, or the swar one that works on
// 64-bit words), and by the plain token-at-a-time loop for
// the end of the input and for any block that holds something unusual (a
// long digit run, a stray byte, a value out of range), so both give the same
// result by construction.

#include "scan_loops.h"
#include "sound_clip.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

inline constexpr std::size_t default_read_buffer_size = std::size_t{1} << 20;

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A read-only, buffered character source over one file.
struct input_stream {
    std::unique_ptr<std::FILE, file_closer> file;
    std::unique_ptr<char[]> buffer;        // a small margin, then the buffered text
    std::size_t buffer_size = 0;           // bytes asked for by one read
    const char* next = nullptr;            // next unread byte in buffer
    const char* limit = nullptr;           // one past the last buffered byte
    scan_loop loop = scan_loop::automatic; // the loop read_samples is asked for
    // The row of the loop read_samples read with: `loop`'s or the one it fell
    // back to in scan_loop_table, or the row read_samples_with was given;
    // none until either has run.
    const scan_loop_row* loop_used = nullptr;
    // A read failed after delivering the buffered bytes: they are still read,
    // and the stream turns bad when more are needed.
    bool error_behind_buffer = false;
    bool bad = false;
    bool failed = false;
    bool end_of_input = false;
};

// No flag is set yet; once one is, every further read gives no value.
inline bool can_read_on(const input_stream& in) {
    return !in.bad && !in.failed && !in.end_of_input;
}

// Opens `path` for reading its bytes as they are (binary mode, the same as
// text on POSIX systems; on Windows a text stream would end at byte 0x1A and
// drop CRs). On failure the stream has only `failed` set. Nothing is read
// yet. `buffer_size` must be at least 1.
input_stream open_sample_file(const std::string& path,
                              std::size_t buffer_size = default_read_buffer_size);

// Wraps an open file, which the stream then owns and closes; a null `file`
// gives a stream with only `failed` set. Lets callers read from any stdio
// source, such as a pipe or a buffer in memory.
input_stream open_sample_stream(std::FILE* file,
                                std::size_t buffer_size = default_read_buffer_size);

// Reads the first number as the rate. Succeeds only when the stream can still
// be read on afterwards (can_read_on): a rate whose last digit is the file's last byte sets
// `end_of_input` and so fails, although the value is stored.
void read_sample_rate(input_stream& in, sound_clip& clip);

// Appends samples until the first read that gives no value; always leaves
// `failed` set. The caller tests `bad` to tell a read error from a normal end.
// Once the clip holds `storage_limit` samples, the rest are read and counted
// in `samples_not_stored` but not kept, so memory stays bounded however long
// the file.
void read_samples(input_stream& in, sound_clip& clip, std::size_t storage_limit = max_wav_samples);

// Reads as read_samples does, with the loop of `loop` itself, which must run
// on this processor (loop_runs): read_samples is this with loop_to_run(in.loop).
// A caller can so read with a build of a loop that is no row of the table,
// such as the tests' AVX-512 loop on emulated instructions.
void read_samples_with(input_stream& in, sound_clip& clip, const scan_loop_row& loop,
                       std::size_t storage_limit = max_wav_samples);
