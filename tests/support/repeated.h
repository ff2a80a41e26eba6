// SPDX-License-Identifier: MIT
#pragma once

// `times` copies of a piece of input text, or of the samples it holds, one
// after the other.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

inline std::vector<std::int16_t> repeated(const std::vector<std::int16_t>& piece, int times) {
    std::vector<std::int16_t> values;
    for (int i = 0; i < times; ++i) {
        values.insert(values.end(), piece.begin(), piece.end());
    }
    return values;
}
