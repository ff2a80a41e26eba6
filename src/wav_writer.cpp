// SPDX-License-Identifier: MIT
#include "wav_writer.h"

#include "platform.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {

void put_le32(wav_header& header, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        header[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

constexpr std::size_t riff_size_offset = 4;
constexpr std::size_t sample_rate_offset = 24;
constexpr std::size_t byte_rate_offset = 28;
constexpr std::size_t data_size_offset = 40;
constexpr std::uint32_t header_bytes_after_riff_size = 36;
constexpr std::size_t bytes_per_sample = 2;

// Writes the header and then the samples low byte first. On a little-endian
// host that is their form in memory, so they go out with the header in one
// gathered write; elsewhere through a reused chunk, so the clip is never
// copied whole.
bool write_header_and_samples(output_file& file, const wav_header& header,
                              const sample_array& samples) {
    if constexpr (std::endian::native == std::endian::little) {
        return write_output_pair(file, header.data(), header.size(), samples.data(),
                                 samples.size() * bytes_per_sample);
    } else {
        if (!write_output(file, header.data(), header.size())) {
            return false;
        }
        constexpr std::size_t chunk_samples = 32768;
        std::array<unsigned char, chunk_samples * bytes_per_sample> chunk;
        for (std::size_t first = 0; first < samples.size(); first += chunk_samples) {
            const std::size_t count = std::min(chunk_samples, samples.size() - first);
            for (std::size_t i = 0; i < count; ++i) {
                const auto bits = static_cast<std::uint16_t>(samples[first + i]);
                chunk[2 * i] = static_cast<unsigned char>(bits);
                chunk[2 * i + 1] = static_cast<unsigned char>(bits >> 8);
            }
            if (!write_output(file, chunk.data(), count * bytes_per_sample)) {
                return false;
            }
        }
        return true;
    }
}

// The fixed header of a mono 16-bit PCM file at 8000 samples per second,
// which make_wav_header copies and fills in with the rate and the sizes. Its
// RIFF chunk size (15542) and data size (0) never reach a file: every header
// written gets both from the clip.
const wav_header wav_header_template = {
    'R',  'I',  'F',  'F',  0xB6, 0x3C, 0x00, 0x00, // RIFF chunk, size 15542 (replaced)
    'W',  'A',  'V',  'E',                          // form type
    'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00, // format chunk, size 16
    0x01, 0x00,                                     // format tag: PCM
    0x01, 0x00,                                     // channels: 1
    0x40, 0x1F, 0x00, 0x00,                         // sample rate: 8000
    0x80, 0x3E, 0x00, 0x00,                         // byte rate: 16000
    0x02, 0x00,                                     // block align: 2
    0x10, 0x00,                                     // bits per sample: 16
    'd',  'a',  't',  'a',  0x00, 0x00, 0x00, 0x00, // data chunk, size 0 (replaced)
};

} // namespace

wav_header make_wav_header(std::uint32_t sample_rate, std::size_t sample_count) {
    const auto data_size = static_cast<std::uint32_t>(sample_count * bytes_per_sample);
    wav_header header = wav_header_template;
    put_le32(header, riff_size_offset, data_size + header_bytes_after_riff_size);
    put_le32(header, sample_rate_offset, sample_rate);
    put_le32(header, byte_rate_offset, static_cast<std::uint32_t>(sample_rate * bytes_per_sample));
    put_le32(header, data_size_offset, data_size);
    return header;
}

std::string wav_output_path(std::string base_path) {
    base_path += ".wav";
    return base_path;
}

wav_write_result write_wav_file(std::string base_path, const sound_clip& clip) {
    if (clip.samples.size() > max_wav_samples || clip.samples_not_stored != 0) {
        return wav_write_result::too_many_samples;
    }
    const wav_header header = make_wav_header(clip.sample_rate, clip.samples.size());
    const std::uint64_t file_size =
        header.size() + std::uint64_t{bytes_per_sample} * clip.samples.size();
    const std::string path = wav_output_path(std::move(base_path));
    output_file file;
    if (!open_output_file(path, file)) {
        return wav_write_result::not_writable;
    }
    // Where the space is lacking, nothing has been written yet.
    const bool written = reserve_output_space(file, file_size) != reservation::no_space &&
                         write_header_and_samples(file, header, clip.samples) &&
                         cut_output_to_size(file, file_size);
    if (written && close_output_file(file)) {
        return wav_write_result::written;
    }
    discard_output_file(file);
    return wav_write_result::not_writable;
}
