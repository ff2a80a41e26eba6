// SPDX-License-Identifier: MIT
#pragma once

// splitmix64: tiny, fast and the same on every platform and compiler, so that
// seeded corpora and test files are the same everywhere.

#include <cstdint>

struct random_source {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in 0..n-1 (n small; the bias of the multiply-shift is negligible).
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
};
