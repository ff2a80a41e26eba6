// SPDX-License-Identifier: MIT
#pragma once

// The processor's features as Linux lists them in the flags of
// /proc/cpuinfo: a source independent of the program's own check
// (cpu_has_feature). They count only where /proc/cpuinfo describes the
// processor the tests run on, the one whose brand CPUID gives: under qemu
// user mode, /proc/cpuinfo is the host's and CPUID the emulated processor's.

#include "scan_loops.h"
#include "test_platform.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#if HANG2WAV_X86_64
#include <cpuid.h>
#endif

struct processor_flags {
    std::set<std::string> flags;
    std::string brand;    // the processor's name, as /proc/cpuinfo gives it
    std::string unusable; // why the flags cannot be compared here; empty when they can
};

// The flag of /proc/cpuinfo for a feature as the loops name it (a target
// attribute's spelling).
inline std::string cpuinfo_flag(std::string_view feature) {
    if (feature == "bmi") {
        return "bmi1";
    }
    if (feature == "avx512vbmi2") {
        return "avx512_vbmi2";
    }
    return std::string(feature); // popcnt, bmi2, avx2, avx512f, avx512bw, avx512vbmi
}

inline std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    return first == std::string_view::npos ? "" : std::string(text.substr(first, last - first + 1));
}

// The value of the first line of /proc/cpuinfo that names `key`.
inline std::string cpuinfo_value(const std::string& cpuinfo, std::string_view key) {
    std::istringstream lines(cpuinfo);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && trimmed(std::string_view(line).substr(0, colon)) == key) {
            return trimmed(std::string_view(line).substr(colon + 1));
        }
    }
    return "";
}

// Whether any loop this build has needs a processor feature.
inline bool some_loop_needs_a_feature() {
    for (const scan_loop_row& row : scan_loop_table) {
        if (row.built && *row.features != '\0') {
            return true;
        }
    }
    return false;
}

// The brand string CPUID gives, as the kernel writes it in "model name".
inline std::string cpuid_brand() {
#if HANG2WAV_X86_64
    unsigned words[12] = {};
    unsigned highest = 0;
    unsigned unused = 0;
    if (__get_cpuid(0x80000000, &highest, &unused, &unused, &unused) == 0 || highest < 0x80000004) {
        return "";
    }
    for (unsigned i = 0; i < 3; ++i) {
        __get_cpuid(0x80000002 + i, &words[4 * i], &words[4 * i + 1], &words[4 * i + 2],
                    &words[4 * i + 3]);
    }
    char brand[sizeof words + 1] = {};
    std::memcpy(brand, words, sizeof words);
    return trimmed(brand);
#else
    return "";
#endif
}

inline processor_flags read_processor_flags() {
    processor_flags p;
    if (!some_loop_needs_a_feature()) {
        p.unusable = "no loop of this build needs a processor feature";
        return p;
    }
    if (!HANG2WAV_X86_64) {
        p.unusable = "the tests tell that /proc/cpuinfo describes their processor by CPUID, "
                     "on x86-64 only";
        return p;
    }
    if (on_windows) {
        p.unusable = "Windows has no /proc/cpuinfo";
        return p;
    }
    std::ifstream file("/proc/cpuinfo");
    if (!file) {
        p.unusable = "there is no /proc/cpuinfo here";
        return p;
    }
    std::ostringstream text;
    text << file.rdbuf();
    p.brand = cpuinfo_value(text.str(), "model name");
    const std::string brand = cpuid_brand();
    if (brand != p.brand) {
        p.unusable = "/proc/cpuinfo describes another processor (" + p.brand +
                     ") than the one the tests run on (" + brand + "), as under an emulator";
        return p;
    }
    std::istringstream flags(cpuinfo_value(text.str(), "flags"));
    for (std::string flag; flags >> flag;) {
        p.flags.insert(flag);
    }
    if (p.flags.empty()) {
        p.unusable = "/proc/cpuinfo lists no flags";
    }
    return p;
}

// Whether /proc/cpuinfo lists `feature`, asked as cpu_has_feature is.
inline std::optional<bool> listed_in(const processor_flags& p, std::string_view feature) {
    return p.flags.contains(cpuinfo_flag(feature));
}
