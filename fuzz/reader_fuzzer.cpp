// The sample reader against the character-at-a-time reference reader. The
// first byte picks a read buffer of 1 to 16 bytes, so tokens straddle its ends.

#include "reference_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t buffer_size = 1 + data[0] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (read_with_stream(text, buffer_size) != read_reference(text)) {
        std::abort();
    }
    return 0;
}
