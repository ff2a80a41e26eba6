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

// Macros, as they decide which tests there are: a test that cannot apply to
// this build is not compiled in, rather than skipped.
//
// A memory limit set for the program under test holds it: natively, and
// through the i386 loader (HANG2WAV_EMULATOR_KEEPS_LIMITS), but not under qemu
// user mode, which ignores RLIMIT_AS (it would limit the emulator's own
// mappings), nor with the sanitizers (HANG2WAV_SANITIZED), which reserve far
// more address space than such a limit. program_command.h starts the program
// through the emulator.
#if (!defined(HANG2WAV_EMULATOR) || defined(HANG2WAV_EMULATOR_KEEPS_LIMITS)) &&                    \
    !defined(HANG2WAV_SANITIZED)
#define HANG2WAV_TEST_MEMORY_LIMIT 1
#else
#define HANG2WAV_TEST_MEMORY_LIMIT 0
#endif

// The child's system calls can be failed or held through seccomp filters
// (child_process_posix.h): on Linux, for the processors whose calls the
// runner knows, and not under qemu user mode, which installs no program's
// filter (the i386 loader does).
#if defined(__linux__) &&                                                                          \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) ||                           \
     (defined(__arm__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(__s390x__))
#define HANG2WAV_TEST_HAS_SECCOMP 1
#else
#define HANG2WAV_TEST_HAS_SECCOMP 0
#endif
#if HANG2WAV_TEST_HAS_SECCOMP &&                                                                   \
    (!defined(HANG2WAV_EMULATOR) || defined(HANG2WAV_EMULATOR_KEEPS_LIMITS))
#define HANG2WAV_TEST_CHILD_FAULTS 1
#else
#define HANG2WAV_TEST_CHILD_FAULTS 0
#endif

// A stdio stream with a read function of its own, which only glibc's
// fopencookie makes; a macro, since the code that makes one compiles only there.
#if defined(__GLIBC__)
#define HANG2WAV_TEST_HAS_FOPENCOOKIE 1
#else
#define HANG2WAV_TEST_HAS_FOPENCOOKIE 0
#endif
