// SPDX-License-Identifier: MIT
#pragma once

// The command that starts the program under test. In a cross build for
// another Linux processor the host cannot run the program itself, so the
// tests start it through the emulator CMake runs the tests under (qemu user
// mode, or the i386 loader), whose option HANG2WAV_EMULATOR_ARGV0 passes on
// the argument vector's first element.

#include "test_platform.h"

#include <string>
#include <string_view>
#include <vector>

struct program_command {
    std::string path;              // what to execute
    std::vector<std::string> argv; // its argument vector, argv[0] included
};

// `argv` is the program's own argument vector and may be empty; under the
// emulator an empty one becomes one empty argument, as Linux makes it anyway.
inline program_command command_for(const std::string& program,
                                   const std::vector<std::string>& argv) {
#ifdef HANG2WAV_EMULATOR
    program_command command{"", {HANG2WAV_EMULATOR}};
    command.path = command.argv.front();
    command.argv.insert(command.argv.end(),
                        {HANG2WAV_EMULATOR_ARGV0, argv.empty() ? "" : argv.front(), program});
    if (!argv.empty()) {
        command.argv.insert(command.argv.end(), argv.begin() + 1, argv.end());
    }
    return command;
#else
    return {program, argv};
#endif
}

// Whether the program, and the test with it, runs under qemu user mode, which
// carries out their system calls itself.
inline bool program_runs_under_qemu() {
#ifdef HANG2WAV_EMULATOR
    const char* const emulator_argv[] = {HANG2WAV_EMULATOR};
    const std::string_view emulator = emulator_argv[0];
    return emulator.substr(emulator.rfind('/') + 1).starts_with("qemu");
#else
    return false;
#endif
}
