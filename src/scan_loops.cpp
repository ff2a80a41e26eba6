// SPDX-License-Identifier: MIT
#include "scan_loops.h"

std::optional<bool> cpu_has_feature([[maybe_unused]] std::string_view feature) {
#if HANG2WAV_X86_64
    // Each feature the loops name, asked under the very name it is written
    // with: a feature added to a loop without a line here never runs.
#define HANG2WAV_ASK(name)                                                                         \
    if (feature == #name) {                                                                        \
        return __builtin_cpu_supports(#name) != 0;                                                 \
    }
    HANG2WAV_ASK(popcnt)
    HANG2WAV_ASK(bmi)
    HANG2WAV_ASK(bmi2)
    HANG2WAV_ASK(avx2)
    HANG2WAV_ASK(avx512f)
    HANG2WAV_ASK(avx512bw)
    HANG2WAV_ASK(avx512vbmi)
    HANG2WAV_ASK(avx512vbmi2)
#undef HANG2WAV_ASK
#endif
    return std::nullopt;
}
