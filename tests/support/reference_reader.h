// SPDX-License-Identifier: MIT
#pragma once

// A deliberately plain reading of the sample-file token rules, one character
// at a time over a string in memory, and the outcome of a reading, which
// tests, fuzz targets and the bench compare the real reader's with
// (reader_harness.h runs the real reader).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct reading_outcome {
    bool rate_good = false;        // the stream could be read on after the rate
    std::uint32_t sample_rate = 0; // meaningful only when rate_good
    std::vector<std::int16_t> samples;
    std::uint64_t samples_not_stored = 0; // read past the storage limit
    bool bad = false;                     // final flags
    bool failed = false;
    bool end_of_input = false;

    bool operator==(const reading_outcome&) const = default;
};

reading_outcome read_reference(std::string_view bytes);

// Empty when the two agree; otherwise where they first part, in a few words.
std::string first_difference(const reading_outcome& actual, const reading_outcome& expected);
