#pragma once

// A deliberately plain reading of the sample-file token rules, one character
// at a time over a string in memory. The tests and fuzz targets compare the
// real reader against it.

#include "sample_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct reading_outcome {
    bool rate_good = false;        // the stream was good after the rate
    std::uint32_t sample_rate = 0; // meaningful only when rate_good
    std::vector<std::int16_t> samples;
    std::uint64_t samples_not_stored = 0; // read past the storage limit
    bool bad = false;                     // final flags
    bool failed = false;
    bool end_of_input = false;

    bool operator==(const reading_outcome&) const = default;
};

reading_outcome read_reference(std::string_view bytes);

// Runs the real reader over `bytes` in memory, with a read buffer of
// `buffer_size` bytes, reading the samples by `loop` and storing at most
// `storage_limit` of them.
reading_outcome read_with_stream(std::string_view bytes, std::size_t buffer_size,
                                 scan_loop loop = scan_loop::automatic,
                                 std::size_t storage_limit = max_wav_samples);

// Runs the real reader over the file at `path`, as the program opens it; a
// regular file also has its samples reserved from its size.
reading_outcome read_with_file(const std::string& path,
                               std::size_t buffer_size = default_read_buffer_size,
                               scan_loop loop = scan_loop::automatic,
                               std::size_t storage_limit = max_wav_samples);

// Runs the real reader over an open stdio source, which it then owns.
reading_outcome read_with_source(std::FILE* file, std::size_t buffer_size,
                                 scan_loop loop = scan_loop::automatic);

std::string describe(const reading_outcome& outcome);

// Empty when the two agree; otherwise where they first part, in a few words.
std::string first_difference(const reading_outcome& actual, const reading_outcome& expected);
