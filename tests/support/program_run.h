// SPDX-License-Identifier: MIT
#pragma once

// The built program run in a folder with one argument, as a user runs it, and
// the same under the peak_rss meter (POSIX; the binaries that measure define
// HANG2WAV_PEAK_RSS, its path).

#include "child_process.h"
#include "temp_dir.h"

#include <string>

inline child_result run_program(const std::string& cwd, const std::string& argument) {
    child_options options;
    options.argv = {"hang2wav", argument};
    options.cwd = cwd;
    return run_child(options);
}

#if defined(HANG2WAV_PEAK_RSS)
// The program's peak memory comes in child_result::peak_rss_kib.
inline child_result run_program_measured(const temp_dir& dir, const std::string& argument,
                                         bool fresh_memory_unperturbed = false) {
    child_options options;
    options.argv = {"hang2wav", argument};
    options.cwd = dir.path;
    options.peak_rss_tool = HANG2WAV_PEAK_RSS;
    options.peak_rss_report = dir.file("peak-rss");
    options.fresh_memory_unperturbed = fresh_memory_unperturbed;
    return run_child(options);
}

// With fresh memory not perturbed (child_options::fresh_memory_unperturbed):
// for a run that reserves gigabytes, which the filling would make resident.
inline child_result run_program_unperturbed(const std::string& cwd, const std::string& argument) {
    child_options options;
    options.argv = {"hang2wav", argument};
    options.cwd = cwd;
    options.fresh_memory_unperturbed = true;
    return run_child(options);
}
#endif
