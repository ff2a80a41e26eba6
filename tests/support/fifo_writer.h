// SPDX-License-Identifier: MIT
#pragma once

// The write end of a FIFO that the program under test is to read (POSIX).

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

// Opens the FIFO at `path` for writing once a reader has opened it, waiting
// a minute at most; -1 when none came (a program that failed before opening
// its input). The descriptor blocks, as a plain open's would.
inline int open_fifo_when_read(const std::string& path) {
    for (int tries = 0; tries < 6000; ++tries) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK); // fails until a reader is there
        if (fd >= 0) {
            fcntl(fd, F_SETFL, 0);
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}
