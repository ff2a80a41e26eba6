// SPDX-License-Identifier: MIT
#pragma once

// Stores a sound_clip as a mono 16-bit PCM RIFF/WAVE file: a 44-byte header,
// then the samples, every multi-byte field little-endian on any host.

#include "sound_clip.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using wav_header = std::array<unsigned char, 44>;

// The header for `sample_count` samples at `sample_rate`. The byte rate is
// the low 32 bits of rate * 2. `sample_count` must not exceed max_wav_samples.
wav_header make_wav_header(std::uint32_t sample_rate, std::size_t sample_count);

enum class wav_write_result {
    written,
    too_many_samples, // nothing was opened, created or changed
    not_writable,     // the file could not be opened, reserved, written or closed
};

// The path of the WAVE file for `base_path`: the path with ".wav" appended.
std::string wav_output_path(std::string base_path);

// Writes `clip` to wav_output_path(base_path). The file is written in place,
// once the space for all of it is reserved, and cut to its size. A file that
// cannot be written whole is removed if this call created it; a file that
// was there before is left unchanged when the space is lacking, and stays
// when a later write fails. The file is closed before this returns.
wav_write_result write_wav_file(std::string base_path, const sound_clip& clip);
