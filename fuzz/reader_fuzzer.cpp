// SPDX-License-Identifier: MIT
// The sample reader against the character-at-a-time reference reader. The
// first byte picks the read buffer size, so tokens straddle its ends, and the
// loop, so every fast loop meets the same inputs.

#include "reader_harness.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr std::size_t buffer_sizes[16] = {1,  2,  3,  4,  5,  7,   8,    13,
                                              16, 31, 63, 64, 65, 100, 4096, 1 << 20};
    const std::size_t buffer_size = buffer_sizes[data[0] % 16];
    const scan_loop loop = all_scan_loops[(data[0] / 16) % std::size(all_scan_loops)];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (read_with_stream(text, buffer_size, loop) != read_reference(text)) {
        std::abort();
    }
    return 0;
}
