// SPDX-License-Identifier: MIT
#pragma once

// What the tests need to know about the system and the build they run on,
// in one place, so that a test asks a name rather than the preprocessor.

#include <string_view>

#if defined(_WIN32)
inline constexpr bool on_windows = true;
inline constexpr std::string_view console_line_end = "\r\n";
#else
inline constexpr bool on_windows = false;
inline constexpr std::string_view console_line_end = "\n";
#endif

// A resource limit set for the program under test reaches it: natively, and
// through the i386 loader (HANG2WAV_EMULATOR_KEEPS_LIMITS), but not under qemu
// user mode, which ignores RLIMIT_AS (it would limit the emulator's own
// mappings). program_command.h starts it through the emulator.
#if !defined(HANG2WAV_EMULATOR) || defined(HANG2WAV_EMULATOR_KEEPS_LIMITS)
inline constexpr bool program_keeps_memory_limit = true;
#else
inline constexpr bool program_keeps_memory_limit = false;
#endif

// The program under test was built with AddressSanitizer and
// UndefinedBehaviorSanitizer (set for the tests that limit its memory).
#ifdef HANG2WAV_SANITIZED
inline constexpr bool program_is_sanitized = true;
#else
inline constexpr bool program_is_sanitized = false;
#endif

// A stdio stream with a read function of its own, which only glibc's
// fopencookie makes; a macro, since the code that makes one compiles only there.
#if defined(__GLIBC__)
#define HANG2WAV_TEST_HAS_FOPENCOOKIE 1
#else
#define HANG2WAV_TEST_HAS_FOPENCOOKIE 0
#endif
inline constexpr std::string_view no_fopencookie =
    "the failing source is a stdio stream with its own read function, which only glibc's "
    "fopencookie makes";

inline constexpr std::string_view no_dev_full =
    "Windows has no /dev/full, and symbolic links need a privilege there";
