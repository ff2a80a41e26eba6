// SPDX-License-Identifier: MIT
// make_wav_header for any rate and any sample count the header can describe:
// its size fields hold their exact values, and it is header_for's header, built
// from the field definitions. Input: 4 bytes rate, 8 bytes count.

#include "wav_oracle.h"
#include "wav_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::uint64_t little_endian(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = value << 8 | bytes[i];
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) {
        return 0;
    }
    const auto rate = static_cast<std::uint32_t>(little_endian(data, 4));
    const std::uint64_t count = little_endian(data + 4, 8) % (max_wav_samples + 1);
    const wav_header header = make_wav_header(rate, count);
    // The size fields hold their exact values, not the values cut to 32 bits
    // (which header_for would share): every count up to the limit fits.
    if (little_endian(header.data() + 4, 4) != 2 * count + 36 ||
        little_endian(header.data() + 40, 4) != 2 * count) {
        std::fprintf(stderr, "count %llu: a size field does not hold its value\n",
                     static_cast<unsigned long long>(count));
        std::abort();
    }
    if (std::string(header.begin(), header.end()) !=
        header_for(rate, static_cast<std::uint32_t>(2 * count))) {
        std::fprintf(stderr, "rate %lu, count %llu: the header is not header_for's\n",
                     static_cast<unsigned long>(rate), static_cast<unsigned long long>(count));
        std::abort();
    }
    return 0;
}
