// SPDX-License-Identifier: MIT
// make_wav_header against header_for, the header built from its field
// definitions, for any rate and any sample count the header can describe.
// Input: 4 bytes rate, 8 bytes count.

#include "wav_oracle.h"
#include "wav_writer.h"

#include <cstdint>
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
    if (2 * count + 36 > UINT32_MAX) {
        std::abort(); // a size field that cannot hold its value
    }
    const wav_header header = make_wav_header(rate, count);
    if (std::string(header.begin(), header.end()) !=
        header_for(rate, static_cast<std::uint32_t>(2 * count))) {
        std::abort();
    }
    return 0;
}
