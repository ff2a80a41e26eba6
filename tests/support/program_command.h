// SPDX-License-Identifier: MIT
#pragma once

// The command that starts the program under test. In a cross build for
// another Linux processor the host cannot run the program itself, so the
// tests start it through the emulator CMake runs the tests under (qemu user
// mode, or the i386 loader), whose option HANG2WAV_EMULATOR_ARGV0 passes on
// the argument vector's first element.

#include "test_platform.h"

#include <string>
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
