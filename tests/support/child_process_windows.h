// SPDX-License-Identifier: MIT
#pragma once

// The Windows runner of child_process.h: CreateProcessW, with the arguments
// joined into one command line by the quoting rules of the C runtime.
// Include child_process.h, not this.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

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
