// SPDX-License-Identifier: MIT
#pragma once

// Runs the built hang2wav as a child process and reports how it ended and what
// it wrote: run_child(child_options) gives a child_result. On POSIX by fork and
// exec, so that the child alone can be given a resource limit or system calls
// that fail or are held while the test acts, and on request its peak memory
// is measured
// (child_process_posix.h); on Windows by CreateProcessW, with the arguments
// joined into one command line by the quoting rules of the C runtime
// (child_process_windows.h). Arguments and paths are UTF-8; the child's
// console lines end in console_line_end (test_platform.h).

#include "test_platform.h"

#if defined(_WIN32)
#include "child_process_windows.h"
#else
#include "child_process_posix.h"
#endif
