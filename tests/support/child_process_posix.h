// SPDX-License-Identifier: MIT
#pragma once

// The POSIX runner of child_process.h: fork and exec, so that the child alone
// can be given a resource limit or system calls that fail or are held while
// the test acts, and on request its peak memory is measured. Include
// child_process.h, not this; child_process_posix.cpp, compiled into each test
// binary that runs the program (it needs the binary's HANG2WAV_BINARY and
// emulator definitions), holds the runner.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#if defined(__linux__)
#include <sys/syscall.h> // the SYS_ numbers a syscall_fault names
#endif

// A system call that fails in the child with `error` instead of running, as
// on a file system that lacks it or is full; with `min_byte_count`, only
// calls whose third argument (a write's byte count) is at least that large.
struct syscall_fault {
    long number; // SYS_fallocate, SYS_write, ...; every_syscall only in a held_syscall
    int error;
    std::uint32_t min_byte_count = 0;
};

// The number of a held_syscall that holds every call of the child that no
// fault fails, from its execve on.
inline constexpr long every_syscall = -1;

// A call of the child as the test sees it while it is held.
struct held_call {
    long number;
    std::uint64_t first_argument;
};

// Each call in the child that matches `call` waits while the test runs
// `on_hold` with the child's process id and the call (to change a file under
// it, or to send it a signal), which returns whether it acted. With an
// `error`, the first call it acted on then fails with that error, unless the
// child was ended meanwhile, and on_hold is not run again; with error 0 every
// held call is handed to on_hold and then runs. Either way
// child_result::held says whether on_hold acted.
struct held_syscall {
    syscall_fault call;
    std::function<bool(pid_t, const held_call&)> on_hold;
};

// The child's exit status when its faults could not be set up (no seccomp
// filters here, as under an emulator, or on a system other than Linux).
inline constexpr int faults_unavailable = 125;

struct child_options {
    std::vector<std::string> argv = {"hang2wav"}; // argv[0] included; may be empty
    std::filesystem::path cwd = "/";
    bool merge_output = false; // both streams through one pipe, into child_result::out
    int stdout_fd = -1;        // -1: captured into child_result::out
    int stderr_fd = -1;        // -1: captured into child_result::err (or out, when merged)
    rlim_t address_space_limit = RLIM_INFINITY;
    rlim_t file_size_limit = RLIM_INFINITY;
    std::vector<syscall_fault> faults;
    std::optional<held_syscall> hold;
    std::vector<int> ignored_signals; // ignored from the start, as under nohup
    std::vector<int> blocked_signals; // blocked from the start, by the caller's signal mask
    // When set, the binary runs under this peak_rss tool, which writes its
    // peak memory to peak_rss_report; child_result::peak_rss_kib reads it.
    std::string peak_rss_tool;
    std::string peak_rss_report;
    // The child without the test's GLIBC_TUNABLES, so with fresh memory not
    // perturbed (CMakeLists.txt): for a test of how much memory the program
    // takes, which the filling of every block would make resident.
    bool fresh_memory_unperturbed = false;
};

struct child_result {
    int status = -1; // the exit status, or -1 when the child did not exit
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
    std::string err;
    long peak_rss_kib = -1; // -1: not measured
    bool held = false;      // on_hold acted on a held call
};

// Runs the program as `options` say and waits for its end; its console
// output is a few lines, read once it has ended.
child_result run_child(const child_options& options);

// The true cause, for the skip message of a test whose child ended with
// faults_unavailable; `holds`: its filter holds a call for the test.
std::string faults_unavailable_reason(bool holds);
