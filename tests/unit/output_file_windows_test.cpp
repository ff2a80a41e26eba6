// SPDX-License-Identifier: MIT
//
// The Windows output file when a write fails after it was opened, as the
// writer meets it: opened, its space reserved, then a write that fails. A
// file this run created is removed, and only while it is still the file at
// its path; a file that was there before stays with what it held. A
// read-only handle on the same file takes the place of the one opened, so
// that the next write fails as one to a failing disk would. (On POSIX,
// fault_tests makes the write fail in the program itself.)

#include "platform.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <windows.h>

namespace {

// Opens `path` as the writer does and makes its writes fail from then on.
bool open_with_failing_writes(const std::string& path, output_file& file) {
    if (!open_output_file(path, file) || reserve_output_space(file, 44) == reservation::no_space) {
        return false;
    }
    const HANDLE reader = CreateFileW(utf8_path(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(reinterpret_cast<HANDLE>(file.handle)); // NOLINT(performance-no-int-to-ptr)
    file.handle = reinterpret_cast<std::intptr_t>(reader);
    return true;
}

TEST(WindowsOutputFile, FailedWriteRemovesTheFileTheRunCreated) {
    const temp_dir dir;
    const std::string path = dir.file("new.wav");
    output_file file;
    ASSERT_TRUE(open_with_failing_writes(path, file));
    EXPECT_TRUE(file.created);
    EXPECT_FALSE(write_output(file, "RIFF", 4));
    discard_output_file(file);
    EXPECT_FALSE(std::filesystem::exists(utf8_path(path)));
}

TEST(WindowsOutputFile, FailedWriteLeavesAnEarlierFileAsItWas) {
    const temp_dir dir;
    const std::string path = dir.file("old.wav");
    write_file(path, "earlier");
    output_file file;
    ASSERT_TRUE(open_with_failing_writes(path, file));
    EXPECT_FALSE(file.created);
    EXPECT_FALSE(write_output(file, "RIFF", 4));
    discard_output_file(file);
    EXPECT_EQ(read_file(path), "earlier");
}

// The created file was moved away and another put at its path meanwhile:
// neither is removed.
TEST(WindowsOutputFile, FailedWriteLeavesAFileThatTookThePath) {
    const temp_dir dir;
    const std::string path = dir.file("new.wav");
    const std::string moved = dir.file("moved.wav");
    output_file file;
    ASSERT_TRUE(open_with_failing_writes(path, file));
    ASSERT_TRUE(file.created);
    ASSERT_NE(MoveFileW(utf8_path(path).c_str(), utf8_path(moved).c_str()), 0);
    write_file(path, "another");
    EXPECT_FALSE(write_output(file, "RIFF", 4));
    discard_output_file(file);
    EXPECT_EQ(read_file(path), "another");
    EXPECT_TRUE(std::filesystem::exists(utf8_path(moved)));
}

} // namespace
