// SPDX-License-Identifier: MIT
#pragma once

// The bytes a converted file must hold, built field by field from the WAVE
// format, independently of the writer: the oracle of the writer and command
// line tests and of the header fuzzer, and the header the bench's plain
// iostream converter writes. `data_size` is the sample bytes, 2 a sample;
// the byte rate, twice the rate, wraps as its 32-bit field does.

#include <cstdint>
#include <string>
#include <vector>

inline std::string header_for(std::uint32_t rate, std::uint32_t data_size) {
    std::string header;
    auto put = [&](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            header += static_cast<char>(value >> (8 * i));
        }
    };
    header += "RIFF";
    put(data_size + 36, 4);
    header += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    header += "data";
    put(data_size, 4);
    return header;
}

inline std::string wav_for(std::uint32_t rate, const std::vector<std::int16_t>& samples) {
    std::string file = header_for(rate, static_cast<std::uint32_t>(2 * samples.size()));
    for (const std::int16_t sample : samples) {
        const auto bits = static_cast<std::uint16_t>(sample);
        file += static_cast<char>(bits & 0xFF);
        file += static_cast<char>(bits >> 8);
    }
    return file;
}
