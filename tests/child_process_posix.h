// SPDX-License-Identifier: MIT
#pragma once

// The POSIX runner of child_process.h: fork and exec, so that the child alone
// can be given a resource limit or system calls that fail, and on request its
// peak memory is measured. Include child_process.h, not this.

#include "program_command.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

// A system call that fails in the child with `error` instead of running, as
// on a file system that lacks it or is full; with `min_byte_count`, only
// calls whose third argument (a write's byte count) is at least that large.
struct syscall_fault {
    long number; // SYS_fallocate, SYS_write, ...
    int error;
    std::uint32_t min_byte_count = 0;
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
    // When set, the binary runs under this peak_rss tool, which writes its
    // peak memory to peak_rss_report; child_result::peak_rss_kib reads it.
    std::string peak_rss_tool;
    std::string peak_rss_report;
};

struct child_result {
    int status = -1; // the exit status, or -1 when the child did not exit
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
    std::string err;
    long peak_rss_kib = -1; // -1: not measured
};

inline std::string drain_fd(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// Leaves the inherited limit alone unless asked for one.
inline bool lower_limit(int resource, rlim_t limit) {
    const rlimit both{limit, limit};
    return limit == RLIM_INFINITY || setrlimit(resource, &both) == 0;
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__) || defined(__s390x__))
#if defined(__x86_64__)
inline constexpr std::uint32_t audit_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t audit_arch = AUDIT_ARCH_AARCH64;
#else
inline constexpr std::uint32_t audit_arch = AUDIT_ARCH_S390X;
#endif
using fault_program = std::vector<sock_filter>;

// A seccomp filter that fails each faulty call with its error and lets every
// other call run. Built before the fork: building it allocates.
inline fault_program filter_for(const std::vector<syscall_fault>& faults) {
    if (faults.empty()) {
        return {}; // no filter at all
    }
    // The low half of the 64-bit third argument.
    constexpr std::uint32_t third_argument =
        offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t) +
        (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? sizeof(std::uint32_t) : 0);
    const auto load = [](std::uint32_t offset) {
        return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
    };
    const auto jump = [](std::uint16_t test, std::uint32_t value, std::uint8_t if_true,
                         std::uint8_t if_false) {
        return sock_filter BPF_JUMP(BPF_JMP | test | BPF_K, value, if_true, if_false);
    };
    const auto give = [](std::uint32_t action) {
        return sock_filter BPF_STMT(BPF_RET | BPF_K, action);
    };
    fault_program program = {load(offsetof(seccomp_data, arch)), jump(BPF_JEQ, audit_arch, 1, 0),
                             give(SECCOMP_RET_ALLOW)};
    for (const syscall_fault& fault : faults) {
        const bool counted = fault.min_byte_count > 0;
        program.push_back(load(offsetof(seccomp_data, nr)));
        program.push_back(
            jump(BPF_JEQ, static_cast<std::uint32_t>(fault.number), 0, counted ? 3 : 1));
        if (counted) {
            program.push_back(load(third_argument));
            program.push_back(jump(BPF_JGE, fault.min_byte_count, 0, 1));
        }
        program.push_back(
            give(SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA)));
    }
    program.push_back(give(SECCOMP_RET_ALLOW));
    return program;
}

inline bool install_faults(const fault_program& program) {
    if (program.empty()) {
        return true;
    }
    const sock_fprog filter{static_cast<unsigned short>(program.size()),
                            const_cast<sock_filter*>(program.data())};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}
#else
using fault_program = std::vector<syscall_fault>;
inline fault_program filter_for(const std::vector<syscall_fault>& faults) {
    return faults;
}
inline bool install_faults(const fault_program& program) {
    return program.empty();
}
#endif

// Only async-signal-safe calls between fork and exec.
[[noreturn]] inline void exec_child(const child_options& options, const char* path,
                                    char* const* argv, int out_fd, int err_fd,
                                    const fault_program& faults) {
    // The test runner may ignore these; the child must not inherit that.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    if (dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 || chdir(options.cwd.c_str()) != 0 ||
        !lower_limit(RLIMIT_AS, options.address_space_limit) ||
        !lower_limit(RLIMIT_FSIZE, options.file_size_limit)) {
        _exit(127);
    }
    if (!install_faults(faults)) {
        _exit(faults_unavailable);
    }
    execv(path, argv);
    _exit(127);
}

inline long read_peak_rss(const std::string& report) {
    long kib = -1;
    if (std::FILE* file = std::fopen(report.c_str(), "r")) {
        if (std::fscanf(file, "%ld", &kib) != 1) {
            kib = -1;
        }
        std::fclose(file);
    }
    return kib;
}

// Console output is a few lines, so it is read once the child has ended.
inline child_result run_child(const child_options& options) {
    child_result result;
    program_command command = command_for(HANG2WAV_BINARY, options.argv);
    if (!options.peak_rss_tool.empty()) {
        std::vector<std::string> tool_argv = {options.peak_rss_tool, options.peak_rss_report,
                                              command.path};
        tool_argv.insert(tool_argv.end(), command.argv.begin(), command.argv.end());
        command = command_for(options.peak_rss_tool, tool_argv);
    }
    const fault_program faults = filter_for(options.faults);
    std::vector<char*> argv;
    for (const std::string& arg : command.argv) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int out_fd = options.stdout_fd >= 0 ? options.stdout_fd : out[1];
        const int err_fd = options.stderr_fd >= 0 ? options.stderr_fd
                           : options.merge_output ? out[1]
                                                  : err[1];
        exec_child(options, command.path.c_str(), argv.data(), out_fd, err_fd, faults);
    }
    close(out[1]);
    close(err[1]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    result.out = drain_fd(out[0]);
    result.err = drain_fd(err[0]);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (!options.peak_rss_tool.empty()) {
        result.peak_rss_kib = read_peak_rss(options.peak_rss_report);
    }
    return result;
}
