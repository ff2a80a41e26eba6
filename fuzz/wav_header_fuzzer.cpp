// make_wav_header against the header's field definitions, for any rate and
// any sample count the header can describe. Input: 4 bytes rate, 8 bytes count.

#include "wav_writer.h"

#include <cstdint>
#include <cstdlib>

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
    const std::uint64_t rate = little_endian(data, 4);
    const std::uint64_t count = little_endian(data + 4, 8) % (max_wav_samples + 1);
    const wav_header header = make_wav_header(static_cast<std::uint32_t>(rate), count);
    wav_header expected = wav_header_template;
    const auto put = [&expected](std::size_t offset, std::uint64_t value) {
        if (value > UINT32_MAX) {
            std::abort(); // a size field that cannot hold its value
        }
        for (std::size_t i = 0; i < 4; ++i) {
            expected[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    put(4, 2 * count + 36);
    put(24, rate);
    put(28, 2 * rate % (std::uint64_t{1} << 32));
    put(40, 2 * count);
    if (header != expected) {
        std::abort();
    }
    return 0;
}
