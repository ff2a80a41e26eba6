#pragma once

// The command that starts the program under test. In a cross build for
// another Linux processor the host cannot run the program itself, so the
// tests start it through the emulator CMake runs the tests under (qemu user
// mode, or the i386 loader), whose option HANG2WAV_EMULATOR_ARGV0 passes on
// the argument vector's first element.

#include <string>
#include <vector>

struct program_command {
    std::string path;              // what to execute
    std::vector<std::string> argv; // its argument vector, argv[0] included
};

#ifdef HANG2WAV_EMULATOR
inline constexpr bool program_runs_under_emulator = true;
#else
inline constexpr bool program_runs_under_emulator = false;
#endif
// Whether a resource limit set for the program reaches it: not under qemu
// user mode, which ignores RLIMIT_AS (it would limit the emulator's own
// mappings).
#if !defined(HANG2WAV_EMULATOR) || defined(HANG2WAV_EMULATOR_KEEPS_LIMITS)
inline constexpr bool program_keeps_memory_limit = true;
#else
inline constexpr bool program_keeps_memory_limit = false;
#endif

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
