#pragma once

// Runs the built hang2wav as a child process and reports how it ended and what
// it wrote. On POSIX by fork and exec, so that the child alone can be given a
// resource limit, and on request its peak memory is measured; on Windows by
// CreateProcessW, with the arguments joined into one command line by the
// quoting rules of the C runtime. Arguments and paths are UTF-8.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr std::string_view console_line_end = "\n";

struct child_options {
    std::vector<std::string> argv = {"hang2wav"}; // argv[0] included; may be empty
    std::filesystem::path cwd = "/";
    bool merge_output = false; // both streams through one pipe, into child_result::out
    int stdout_fd = -1;        // -1: captured into child_result::out
    int stderr_fd = -1;        // -1: captured into child_result::err (or out, when merged)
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
[[noreturn]] inline void exec_child(const child_options& options, char* const* argv, int out_fd,
                                    int err_fd) {
    // The test runner may ignore these; the child must not inherit that.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    if (dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 || chdir(options.cwd.c_str()) != 0 ||
        !lower_limit(RLIMIT_AS, options.address_space_limit) ||
        !lower_limit(RLIMIT_FSIZE, options.file_size_limit)) {
        _exit(127);
    }
    execv(options.peak_rss_tool.empty() ? HANG2WAV_BINARY : options.peak_rss_tool.c_str(), argv);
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
    std::vector<std::string> args = options.argv;
    if (!options.peak_rss_tool.empty()) {
        args.insert(args.begin(),
                    {options.peak_rss_tool, options.peak_rss_report, HANG2WAV_BINARY});
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) {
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
        exec_child(options, argv.data(), out_fd, err_fd);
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

#else // Windows

#include <windows.h>

inline constexpr std::string_view console_line_end = "\r\n";

struct child_options {
    std::vector<std::string> argv = {"hang2wav"}; // argv[0] included; may be empty
    std::filesystem::path cwd;                    // empty: the test's own
    bool merge_output = false;         // both streams through one pipe, into child_result::out
    bool quote_every_argument = false; // even those that need no quotes
};

struct child_result {
    int status = -1; // the exit code, or -1 when the child did not start
    std::string out;
    std::string err;
};

// One argument as the C runtime's splitting gives it back: bare when it can
// be, else in double quotes, with each quote escaped by a backslash and the
// backslashes before a quote (or before the closing one) doubled.
inline std::string quote_argument(const std::string& argument, bool always) {
    if (!always && !argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

// The program name takes no backslash escapes: only quotes, around spaces.
inline std::string command_line_of(const child_options& options) {
    std::string line;
    for (const std::string& argument : options.argv) {
        if (&argument == &options.argv.front()) {
            const bool quoted =
                options.quote_every_argument || argument.find_first_of(" \t") != std::string::npos;
            line.append(quoted ? "\"" : "").append(argument).append(quoted ? "\"" : "");
        } else {
            line.append(" ").append(quote_argument(argument, options.quote_every_argument));
        }
    }
    return line;
}

inline std::wstring wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

inline std::string drain_handle(HANDLE pipe) {
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
        text.append(chunk, got);
    }
    CloseHandle(pipe);
    return text;
}

struct child_pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr; // inherited by the child
};

inline bool open_pipe(child_pipe& pipe) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreatePipe(&pipe.read, &pipe.write, &inheritable, 1 << 16) != 0 &&
           SetHandleInformation(pipe.read, HANDLE_FLAG_INHERIT, 0) != 0;
}

// Console output is a few lines, far less than a pipe holds, so it is read
// once the child has ended.
inline child_result run_child(const child_options& options) {
    child_result result;
    child_pipe out;
    child_pipe err;
    if (!open_pipe(out) || !open_pipe(err)) {
        return result;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.write;
    startup.hStdError = options.merge_output ? out.write : err.write;
    // The path was built on the build machine; absolute() gives it its drive.
    const std::wstring binary = std::filesystem::absolute(HANG2WAV_BINARY).wstring();
    std::wstring command_line = wide(command_line_of(options));
    const std::wstring cwd = options.cwd.wstring();
    PROCESS_INFORMATION process{};
    const bool started =
        CreateProcessW(binary.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.empty() ? nullptr : cwd.c_str(), &startup, &process) != 0;
    CloseHandle(out.write);
    CloseHandle(err.write);
    result.out = drain_handle(out.read);
    result.err = drain_handle(err.read);
    if (!started) {
        return result;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code) != 0) {
        result.status = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

#endif
