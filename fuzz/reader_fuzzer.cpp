// The sample reader against the character-at-a-time reference reader. The
// first byte picks the read buffer size, so tokens straddle its ends, and the
// instruction-set path, so every vector loop meets the same inputs.

#include "reference_reader.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr std::size_t buffer_sizes[16] = {1,  2,  3,  4,  5,  7,   8,    13,
                                              16, 31, 63, 64, 65, 100, 4096, 1 << 20};
    constexpr read_path paths[] = {read_path::automatic, read_path::scalar, read_path::avx2,
                                   read_path::avx512, read_path::neon};
    const std::size_t buffer_size = buffer_sizes[data[0] % 16];
    const read_path path = paths[(data[0] / 16) % std::size(paths)];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (read_with_stream(text, buffer_size, path) != read_reference(text)) {
        std::abort();
    }
    return 0;
}
