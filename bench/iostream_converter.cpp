// SPDX-License-Identifier: MIT
// The plain iostream converter: what the obvious program does. It reads the
// rate and the samples with operator>> and writes the same WAVE file as
// hang2wav. The benchmark compares hang2wav's output with its output byte for
// byte on the (well-formed) corpora, and times the two side by side. Its
// header comes from the tests' WAVE oracle, written from the format.

#include "wav_oracle.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

void put_le(std::ofstream& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.put(static_cast<char>(value >> (8 * i)));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FILE\n";
        return 1;
    }
    std::ifstream in(argv[1]);
    std::uint32_t rate = 0;
    if (!(in >> rate)) {
        std::cerr << "no sample rate\n";
        return 3;
    }
    std::vector<std::int16_t> samples;
    for (std::int16_t sample; in >> sample;) {
        samples.push_back(sample);
    }
    std::cout << samples.size() << " samples read\n";
    const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out(std::string(argv[1]) + ".wav", std::ios::binary);
    out << header_for(rate, data_size);
    for (const std::int16_t sample : samples) {
        put_le(out, static_cast<std::uint16_t>(sample), 2);
    }
    return out.good() ? 0 : 1;
}
