// SPDX-License-Identifier: MIT
// The sample reader against the character-at-a-time reference reader, on
// every loop this processor runs, so that each fast loop meets every input
// and a seed holds for any number of loops. The first byte picks the read
// buffer size, so tokens straddle its ends.

#include "loop_list.h"
#include "reader_harness.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr std::size_t buffer_sizes[16] = {1,  2,  3,  4,  5,  7,   8,    13,
                                              16, 31, 63, 64, 65, 100, 4096, 1 << 20};
    const std::size_t buffer_size = buffer_sizes[data[0] % 16];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const reading_outcome expected = read_reference(text);
    for (const tested_loop& loop : loops_run_here_but_automatic()) {
        if (read_with_stream(text, buffer_size, loop) != expected) {
            std::abort();
        }
    }
    return 0;
}
