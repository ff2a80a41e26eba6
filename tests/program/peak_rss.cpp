// SPDX-License-Identifier: MIT
// peak_rss REPORT PROGRAM ARGV0 [ARGS...]: runs PROGRAM with the argument
// vector ARGV0 ARGS... as its child, writes the child's peak resident set size
// in KiB to the file REPORT, and exits with the child's status (128 + signal
// when a signal ended it).
//
// A process's peak as wait4 reports it includes the memory of the process it
// was forked from, so a test that forks the program directly would measure
// itself too. Forked from this small, freshly started process, the program's
// peak is its own.

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: peak_rss REPORT PROGRAM ARGV0 [ARGS...]\n", stderr);
        return 125;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[2], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        return 126;
    }
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 ||
        std::fclose(report) != 0) {
        return 126;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
