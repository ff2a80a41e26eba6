// SPDX-License-Identifier: MIT
#pragma once

// The scenes of the output-file and interrupt tests (POSIX): a clip of 1000
// samples converted to clip.hang.wav from every start (nothing there, earlier
// outputs, links), with system calls failed or held through the child
// runner; what each kind of ending must leave; and a small tmpfs for a real
// full disk. The checks are GoogleTest expectations.

#include "child_process.h"
#include "temp_dir.h"
#include "wav_oracle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <vector>

inline std::string count_line(std::size_t count) {
    return std::to_string(count) + " samples read\n";
}

// What stands at the output path, clip.hang.wav, before a run.
enum class before_run { nothing, longer_file, shorter_file, dangling_link, link_to_file };

inline const char* name_of(before_run what) {
    switch (what) {
    case before_run::nothing:
        return "no earlier output";
    case before_run::longer_file:
        return "a longer earlier output";
    case before_run::shorter_file:
        return "a shorter earlier output";
    case before_run::dangling_link:
        return "a link to a missing file";
    case before_run::link_to_file:
        return "a link to an earlier output";
    }
    return "?";
}

inline constexpr before_run every_start[] = {before_run::nothing, before_run::longer_file,
                                             before_run::shorter_file, before_run::dangling_link,
                                             before_run::link_to_file};

inline std::string old_output(std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
        bytes += "an earlier output ";
    }
    bytes.resize(size);
    return bytes;
}

// A clip of 1000 samples, whose file of 2044 bytes takes one gathered write
// of the 44-byte header and the 2000 bytes of samples.
struct output_scene {
    temp_dir dir;
    before_run start;
    std::vector<std::int16_t> samples;
    std::string earlier; // the bytes of an earlier output, if there is one
    ino_t earlier_inode = 0;

    explicit output_scene(before_run what) : start(what) {
        std::string input = "8000\n";
        for (int i = 0; i < 1000; ++i) {
            samples.push_back(static_cast<std::int16_t>(i * 37 - 18000));
            input += std::to_string(samples.back()) + " ";
        }
        write_file(dir.file("clip.hang"), input);
        const bool linked = what == before_run::dangling_link || what == before_run::link_to_file;
        if (linked) {
            std::filesystem::create_symlink("target.wav", output());
        }
        if (what == before_run::longer_file || what == before_run::shorter_file ||
            what == before_run::link_to_file) {
            earlier = old_output(what == before_run::shorter_file ? 100 : 5000);
            write_file(file(), earlier);
            earlier_inode = inode_of(file());
        }
    }

    std::string output() const { return dir.file("clip.hang.wav"); }
    // The file that the output's writes reach.
    std::string file() const {
        return std::filesystem::is_symlink(output()) ? dir.file("target.wav") : output();
    }
    static ino_t inode_of(const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    child_result run(const child_options& base) const {
        child_options options = base;
        options.argv = {"hang2wav", "clip.hang"};
        options.cwd = dir.path;
        return run_child(options);
    }

    // A link stays a link to the same name, whatever became of its target.
    void expect_link_kept(const std::string& what) const {
        if (start == before_run::dangling_link || start == before_run::link_to_file) {
            EXPECT_TRUE(std::filesystem::is_symlink(output())) << what;
            EXPECT_EQ(std::filesystem::read_symlink(output()), "target.wav") << what;
        }
    }
    // Nothing has changed: the earlier output byte for byte, no new file.
    void expect_untouched(const std::string& what) const {
        expect_link_kept(what);
        if (earlier.empty()) {
            EXPECT_FALSE(std::filesystem::exists(file())) << what;
        } else {
            const std::string now = read_file(file());
            EXPECT_TRUE(now == earlier) << what << ": " << now.size() << " bytes, not the "
                                        << earlier.size() << " that were there";
            EXPECT_EQ(inode_of(file()), earlier_inode) << what;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                                std::filesystem::directory_iterator()),
                  1 + (earlier.empty() ? 0 : 1) + (std::filesystem::is_symlink(output()) ? 1 : 0))
            << what << ": only the input and what was there before";
    }
    // Failed part-way: a file this run created is gone; an earlier one stays.
    void expect_created_file_removed(const std::string& what) const {
        expect_link_kept(what);
        if (earlier.empty()) {
            EXPECT_FALSE(std::filesystem::exists(file())) << what;
        } else {
            EXPECT_EQ(inode_of(file()), earlier_inode) << what << ": the earlier output stays";
        }
    }
    // Converted, in place where there was a file: the same file, cut to size.
    void expect_converted(const std::string& what) const {
        expect_link_kept(what);
        const std::string now = read_file(file());
        EXPECT_TRUE(now == wav_for(8000, samples)) << what << ": " << now.size() << " bytes";
        if (!earlier.empty()) {
            EXPECT_EQ(inode_of(file()), earlier_inode) << what << ": written in place";
        }
    }
    void expect_not_writable(const child_result& r, const std::string& what) const {
        EXPECT_EQ(r.signal, 0) << what;
        EXPECT_EQ(r.status, 6) << what;
        EXPECT_EQ(r.out, "reading `clip.hang`\n" + count_line(samples.size())) << what;
        EXPECT_EQ(r.err, "nem irhato: `clip.hang.wav`\n") << what;
    }
};

struct fault_case {
    const char* name;
    rlim_t file_size_limit;
    std::vector<syscall_fault> faults;
};

// Skips the running test, with the true cause, where the child `r` could
// not set up its faults; `holds`: it was to hold a call for the test. A
// caller with more to run after this tests testing::Test::IsSkipped().
inline void skip_where_faults_unavailable(const child_result& r, bool holds) {
    if (r.status == faults_unavailable) {
        GTEST_SKIP() << faults_unavailable_reason(holds);
    }
}

// Runs the program in every way and from every start, and hands each run to
// `check` with its scene and a description; skips the test where the faults
// cannot be set up here, and then nothing else was run.
template <std::size_t ways_count, class Check>
void run_every_case(const fault_case (&ways)[ways_count], Check check) {
    for (const fault_case& way : ways) {
        for (const before_run start : every_start) {
            const std::string what = std::string(way.name) + ", " + name_of(start);
            const output_scene scene(start);
            child_options options;
            options.file_size_limit = way.file_size_limit;
            options.faults = way.faults;
            const child_result r = scene.run(options);
            skip_where_faults_unavailable(r, false);
            if (testing::Test::IsSkipped()) {
                return;
            }
            check(scene, r, what);
        }
    }
}

#if !defined(SYS_fallocate)
inline constexpr long SYS_fallocate = -1; // never matches: the fault cases skip
#endif

// The one write of the header and the samples (a gathered write), failing
// with a full disk: as a fault, or as the call held while the test acts.
inline const syscall_fault sample_write_fails{SYS_writev, ENOSPC};

// Runs the program from each of `starts` with the calls that match `call`
// held while `act` runs with the scene, the child's process id and the call
// (it returns whether it acted), and hands each run to `check`; skips the
// test where the hold cannot be set up here, and then nothing else was run.
template <class Act, class Check>
void run_held(std::span<const before_run> starts, const child_options& base,
              const syscall_fault& call, Act act, Check check) {
    for (const before_run start : starts) {
        const output_scene scene(start);
        child_options options = base;
        options.hold = held_syscall{
            call, [&](pid_t pid, const held_call& held) { return act(scene, pid, held); }};
        const child_result r = scene.run(options);
        skip_where_faults_unavailable(r, true);
        if (testing::Test::IsSkipped()) {
            return;
        }
        EXPECT_TRUE(r.held) << name_of(start) << ": the held call never came";
        check(scene, r, std::string(name_of(start)));
    }
}

template <class Act, class Check>
void run_held_from_every_start(const child_options& base, const syscall_fault& call, Act act,
                               Check check) {
    run_held(every_start, base, call, act, check);
}

// Whether the descriptor `fd` of process `pid` is open on the file at `path`.
inline bool is_open_on(pid_t pid, std::uint64_t fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return stat(link.c_str(), &opened) == 0 && stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The signal mask of process `pid` in field `field` of its status file ("SigBlk",
// "ShdPnd"); nothing when it has ended or become a zombie.
inline std::optional<std::uint64_t> signal_field(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::optional<std::uint64_t> mask;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:") && line.find('Z') != std::string::npos) {
            return std::nullopt;
        }
        if (line.starts_with(field + ":")) {
            mask = std::stoull(line.substr(field.size() + 1), nullptr, 16);
        }
    }
    return mask;
}

// Sends `signal` to the held process `pid` and waits until it is either
// blocked there, and so waits, or has been delivered (its handler runs, and
// its system calls are held in turn), or has ended the process: the held
// call's answer must not outrun the signal's delivery. False when it could
// not be sent.
inline bool interrupt_held(pid_t pid, int signal) {
    if (kill(pid, signal) != 0) {
        return false;
    }
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    for (int tries = 0; tries < 10'000; ++tries) {
        const std::optional<std::uint64_t> blocked = signal_field(pid, "SigBlk");
        const std::optional<std::uint64_t> pending = signal_field(pid, "ShdPnd");
        if (!blocked || !pending || (*pending & bit) == 0 || (*blocked & bit) != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether `number` is a call that removes a name: unlink, or unlinkat where
// the processor has no unlink.
inline bool is_unlink(long number) {
#if defined(SYS_unlink)
    if (number == SYS_unlink) {
        return true;
    }
#endif
    return number == SYS_unlinkat;
}

// A small tmpfs, mounted at `where` for the life of this object.
struct small_tmpfs {
    std::string path;
    std::string error; // why it could not be mounted

    small_tmpfs(const std::string& where, const char* size) {
        std::filesystem::create_directory(where);
        const std::string options = std::string("size=") + size;
        if (mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            path = where;
        } else {
            error = std::strerror(errno);
        }
    }
    ~small_tmpfs() {
        if (!path.empty()) {
            umount2(path.c_str(), MNT_DETACH);
        }
    }
    small_tmpfs(const small_tmpfs&) = delete;
    small_tmpfs& operator=(const small_tmpfs&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    unsigned long free_blocks() const {
        struct statvfs status {};
        return statvfs(path.c_str(), &status) == 0 ? status.f_bfree : 0;
    }
};
