// SPDX-License-Identifier: MIT
#include "wav_writer.h"

#include "platform.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {

// Fills a header from its start, one field after the other.
struct header_filler {
    wav_header& header;
    std::size_t next = 0;
};

void put_tag(header_filler& to, const char (&tag)[5]) {
    for (std::size_t i = 0; i < 4; ++i) {
        to.header[to.next++] = static_cast<unsigned char>(tag[i]);
    }
}

// `value` in `bytes` bytes, low byte first.
void put_little_endian(header_filler& to, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        to.header[to.next++] = static_cast<unsigned char>(value >> (8 * i));
    }
}

constexpr std::size_t bytes_per_sample = 2;

// The fields of a mono 16-bit PCM header.
constexpr std::uint32_t format_chunk_size = 16;
constexpr std::uint32_t pcm_format = 1;
constexpr std::uint32_t channels = 1;
constexpr std::uint32_t bits_per_sample = 16;
constexpr std::uint32_t block_align = channels * bits_per_sample / 8; // bytes per frame
// The bytes of the RIFF chunk before its data chunk's samples: the form type,
// the format chunk and the data chunk's tag and size.
constexpr std::uint32_t header_bytes_after_riff_size = 4 + (8 + format_chunk_size) + 8;
static_assert(8 + header_bytes_after_riff_size == std::tuple_size_v<wav_header>);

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

} // namespace

wav_header make_wav_header(std::uint32_t sample_rate, std::size_t sample_count) {
    const auto data_size = static_cast<std::uint32_t>(sample_count * bytes_per_sample);
    wav_header header{};
    header_filler to{header};
    put_tag(to, "RIFF");
    put_little_endian(to, data_size + header_bytes_after_riff_size, 4);
    put_tag(to, "WAVE");
    put_tag(to, "fmt ");
    put_little_endian(to, format_chunk_size, 4);
    put_little_endian(to, pcm_format, 2);
    put_little_endian(to, channels, 2);
    put_little_endian(to, sample_rate, 4);
    put_little_endian(to, static_cast<std::uint32_t>(sample_rate * bytes_per_sample), 4);
    put_little_endian(to, block_align, 2);
    put_little_endian(to, bits_per_sample, 2);
    put_tag(to, "data");
    put_little_endian(to, data_size, 4);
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
