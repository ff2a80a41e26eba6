#pragma once

// A fixture for tests that run once per read path: each path in
// all_read_paths, skipped where this build or processor lacks it, and
// comparisons of the reader on that path with the reference reader.

#include "reference_reader.h"
#include "sample_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

inline void PrintTo(read_path path, std::ostream* out) {
    *out << read_path_name(path);
}

// The paths that force one loop each: every path but `automatic`, which
// takes one of them.
inline std::vector<read_path> loop_paths() {
    std::vector<read_path> paths;
    for (const read_path path : all_read_paths) {
        if (path != read_path::automatic) {
            paths.push_back(path);
        }
    }
    return paths;
}

inline std::string path_test_name(const testing::TestParamInfo<read_path>& info) {
    return read_path_name(info.param);
}

// Empty when the reader on `path` gives the reference's outcome for `input`
// at every buffer size; otherwise the first buffer size that does not, and how.
inline std::string difference_from_reference(std::string_view input, read_path path,
                                             std::initializer_list<std::size_t> buffer_sizes) {
    const reading_outcome expected = read_reference(input);
    for (const std::size_t buffer_size : buffer_sizes) {
        const std::string difference =
            first_difference(read_with_stream(input, buffer_size, path), expected);
        if (!difference.empty()) {
            return "buffer size " + std::to_string(buffer_size) + ": " + difference;
        }
    }
    return "";
}

// Counts the inputs of a test that the reader gets wrong and keeps the first
// few, so that a loop that is wrong everywhere still gives a short report.
struct difference_tally {
    static constexpr int shown_at_most = 5;
    int inputs = 0;
    int differing = 0;
    std::string shown;

    // `what` names the input; it is called only when the input differs.
    template <typename Describe>
    void check(std::string_view input, read_path path,
               std::initializer_list<std::size_t> buffer_sizes, Describe what) {
        ++inputs;
        const std::string difference = difference_from_reference(input, path, buffer_sizes);
        if (difference.empty()) {
            return;
        }
        if (++differing <= shown_at_most) {
            shown += "\n  " + std::string(what()) + ", " + difference;
        }
    }
    std::string report() const {
        return std::to_string(differing) + " of " + std::to_string(inputs) +
               " inputs differ from the reference; the first:" + shown;
    }
};

class PathTest : public testing::TestWithParam<read_path> {
  protected:
    void SetUp() override {
        if (!read_path_available(GetParam())) {
            GTEST_SKIP() << "this processor has no " << read_path_name(GetParam()) << " path";
        }
    }
};
