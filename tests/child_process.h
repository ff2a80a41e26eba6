#pragma once

// Runs the built hang2wav as a child process by fork and exec, so that the
// child alone can be given a resource limit, and reports how it ended and,
// on request, its peak memory.

#include "program_command.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct child_options {
    std::vector<std::string> argv = {"hang2wav"}; // argv[0] included; may be empty
    std::string cwd = "/";
    int stdout_fd = -1; // -1: captured into child_result::out
    int stderr_fd = -1; // -1: captured into child_result::err
    rlim_t address_space_limit = RLIM_INFINITY;
    rlim_t file_size_limit = RLIM_INFINITY;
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

// Only async-signal-safe calls between fork and exec.
[[noreturn]] inline void exec_child(const child_options& options, const char* path,
                                    char* const* argv, int out_fd, int err_fd) {
    // The test runner may ignore these; the child must not inherit that.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    if (dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 || chdir(options.cwd.c_str()) != 0 ||
        !lower_limit(RLIMIT_AS, options.address_space_limit) ||
        !lower_limit(RLIMIT_FSIZE, options.file_size_limit)) {
        _exit(127);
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
        exec_child(options, command.path.c_str(), argv.data(),
                   options.stdout_fd >= 0 ? options.stdout_fd : out[1],
                   options.stderr_fd >= 0 ? options.stderr_fd : err[1]);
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
