#pragma once

#include <cstdint>
#include <vector>

// One mono 16-bit clip: the record the reader fills and the writer stores.
struct sound_clip {
    std::uint32_t sample_rate = 0;
    std::vector<std::int16_t> samples;
};
