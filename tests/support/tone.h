// SPDX-License-Identifier: MIT
#pragma once

// The small clip the program tests convert: five samples at 8000 Hz, the
// two extremes among them, as input text and as the samples it holds.

#include <cstdint>
#include <string>
#include <vector>

inline const std::string tone = "8000\n0 1000 -1000 32767 -32768\n";
inline const std::vector<std::int16_t> tone_samples = {0, 1000, -1000, 32767, -32768};
