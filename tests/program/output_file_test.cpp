// SPDX-License-Identifier: MIT
// The output file under faults: lacking space, failed writes and closes, a
// file that replaced the output during the run, links, reservations refused,
// special files at the output path and a real full disk. Only a file the run
// created is ever removed, and what was there before stays as it was.

#include "child_process.h"
#include "output_scene.h"
#include "program_run.h"
#include "repeated.h"
#include "temp_dir.h"
#include "tone.h"
#include "wav_oracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace {

#if HANG2WAV_TEST_CHILD_FAULTS // these fail or hold calls of the child (test_platform.h)
// Every way the space can be lacking is found before the first byte changes.
TEST(OutputFile, LackingSpaceLeavesEverythingAsItWas) {
    const fault_case ways[] = {
        {"the file size limit below the file's size", 1024, {}},
        {"a full disk", RLIM_INFINITY, {{SYS_fallocate, ENOSPC}}},
        {"a full quota", RLIM_INFINITY, {{SYS_fallocate, EDQUOT}}},
        {"past the file system's largest file", RLIM_INFINITY, {{SYS_fallocate, EFBIG}}},
        // The writes would likely fail as well, after changing an earlier output.
        {"a failing disk", RLIM_INFINITY, {{SYS_fallocate, EIO}}},
    };
    run_every_case(ways,
                   [](const output_scene& scene, const child_result& r, const std::string& what) {
                       scene.expect_not_writable(r, what);
                       scene.expect_untouched(what);
                   });
}

// The write of the header and the samples, one gathered write, fails after
// the file was opened: on a disk that fills although the reservation
// succeeded, or on one without reservations.
TEST(OutputFile, FailedWriteRemovesOnlyAFileTheRunCreated) {
    const fault_case ways[] = {
        {"space reserved, write fails", RLIM_INFINITY, {sample_write_fails}},
        {"no reservation, write fails",
         RLIM_INFINITY,
         {{SYS_fallocate, EOPNOTSUPP}, sample_write_fails}},
    };
    run_every_case(ways,
                   [](const output_scene& scene, const child_result& r, const std::string& what) {
                       scene.expect_not_writable(r, what);
                       scene.expect_created_file_removed(what);
                   });
}

// A close of the output that fails (as on NFS, or over a quota that is
// checked only then) makes the file not writable, as a failed write does.
TEST(OutputFile, FailedCloseRemovesOnlyAFileTheRunCreated) {
    run_held_from_every_start(
        {}, {SYS_close, EIO},
        [](const output_scene& scene, pid_t pid, const held_call& call) {
            return is_open_on(pid, call.first_argument, scene.file());
        },
        [](const output_scene& scene, const child_result& r, std::string what) {
            what += ", the close fails";
            scene.expect_not_writable(r, what);
            scene.expect_created_file_removed(what);
        });
}

// Another file put at the output path while the run writes stays, whether
// the run then fails to write or is interrupted: only the file the run
// opened is ever removed.
TEST(OutputFile, AFileThatReplacedTheOutputStays) {
    const std::string other = "another file, put there during the run";
    const auto replace = [&](const output_scene& scene, pid_t, const held_call&) {
        write_file(scene.dir.file("other"), other);
        std::filesystem::rename(scene.dir.file("other"), scene.file());
        return true;
    };
    run_held_from_every_start(
        {}, sample_write_fails, replace,
        [&](const output_scene& scene, const child_result& r, std::string what) {
            what += ", the write fails";
            scene.expect_not_writable(r, what);
            scene.expect_link_kept(what);
            EXPECT_EQ(read_file(scene.file()), other) << what;
        });
    if (IsSkipped()) {
        return;
    }
    const auto replace_and_interrupt = [&](const output_scene& scene, pid_t pid,
                                           const held_call& call) {
        return replace(scene, pid, call) && kill(pid, SIGTERM) == 0;
    };
    run_held_from_every_start(
        {}, sample_write_fails, replace_and_interrupt,
        [&](const output_scene& scene, const child_result& r, std::string what) {
            what += ", interrupted";
            EXPECT_EQ(r.signal, SIGTERM) << what;
            scene.expect_link_kept(what);
            EXPECT_EQ(read_file(scene.file()), other) << what;
        });
}

// A relative link target names a file beside the link, wherever the program
// was started, and an absolute one names itself: the target is created
// there, and removed from there when the write fails.
TEST(OutputFile, DanglingLinkIsFollowedFromItsOwnFolder) {
    struct link_case {
        const char* target;  // of the link sub/clip.hang.wav
        const char* created; // where the file goes, from the working directory
        bool absolute;       // the target is the temporary folder's path and `created`
    };
    const link_case cases[] = {
        {"target.wav", "sub/target.wav", false},
        {"../out/target.wav", "out/target.wav", false},
        {"deeper/target.wav", "sub/deeper/target.wav", false},
        {"", "out/target.wav", true},
    };
    // 1000 samples, so that the sample write is one the fault matches.
    const std::string input = "8000\n" + repeated("7 ", 1000);
    const std::vector<std::int16_t> samples(1000, 7);
    // The conversions first: they need no seccomp filter.
    for (const bool write_fails : {false, true}) {
        for (const link_case& c : cases) {
            const temp_dir dir;
            const std::string target = c.absolute ? dir.file(c.created) : c.target;
            const std::string what = target + (write_fails ? ", write fails" : "");
            std::filesystem::create_directories(dir.file("sub/deeper"));
            std::filesystem::create_directory(dir.file("out"));
            write_file(dir.file("sub/clip.hang"), input);
            std::filesystem::create_symlink(target, dir.file("sub/clip.hang.wav"));
            child_options options;
            options.argv = {"hang2wav", "sub/clip.hang"};
            options.cwd = dir.path;
            if (write_fails) {
                options.faults = {sample_write_fails};
            }
            const child_result r = run_child(options);
            skip_where_faults_unavailable(r, false);
            if (IsSkipped()) {
                return;
            }
            EXPECT_EQ(r.status, write_fails ? 6 : 0) << what;
            EXPECT_EQ(std::filesystem::read_symlink(dir.file("sub/clip.hang.wav")), target) << what;
            if (write_fails) {
                EXPECT_FALSE(std::filesystem::exists(dir.file(c.created))) << what;
            } else {
                EXPECT_TRUE(read_file(dir.file(c.created)) == wav_for(8000, samples)) << what;
            }
            // Nothing where a target resolved from the working directory would land.
            EXPECT_FALSE(std::filesystem::exists(dir.file("target.wav"))) << what;
            EXPECT_FALSE(std::filesystem::exists(dir.file("deeper"))) << what;
        }
    }
}

// Where the file system cannot reserve, the file is written all the same.
TEST(OutputFile, ConvertsInPlaceWithOrWithoutAReservation) {
    const fault_case ways[] = {
        {"reserved", RLIM_INFINITY, {}},
        {"file size limit just large enough", 2044, {}},
        {"file system without reservations", RLIM_INFINITY, {{SYS_fallocate, EOPNOTSUPP}}},
        {"kernel without reservations", RLIM_INFINITY, {{SYS_fallocate, ENOSYS}}},
        // A request the file system does not take says nothing about its room.
        {"reservation refused as invalid", RLIM_INFINITY, {{SYS_fallocate, EINVAL}}},
        // A sandbox that forbids the call (a seccomp filter, a container profile).
        {"reservation not permitted", RLIM_INFINITY, {{SYS_fallocate, EPERM}}},
    };
    run_every_case(ways,
                   [](const output_scene& scene, const child_result& r, const std::string& what) {
                       EXPECT_EQ(r.status, 0) << what;
                       EXPECT_EQ(r.err, "") << what;
                       scene.expect_converted(what);
                   });
}
#endif

// What stands at the output path: a link to a device, a FIFO, or a link to
// a terminal (the far end of a pseudo-terminal, a character device whose
// bytes the test reads back).
enum class special_file { dev_full, dev_null, fifo, terminal };

struct special_case {
    const char* name;
    special_file file;
    rlim_t file_size_limit;
    std::vector<syscall_fault> faults;
    int status;
    bool delivered; // the reader of the FIFO or the terminal got the WAVE file
};

// The far end of a new pseudo-terminal, in raw mode so that the bytes pass
// unchanged, with the test's own descriptors on both ends.
struct pseudo_terminal {
    int controller = -1;
    int device = -1;
    std::string path;
    std::string error; // why there is none

    pseudo_terminal() {
        controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        const char* const name =
            controller >= 0 && grantpt(controller) == 0 && unlockpt(controller) == 0
                ? ptsname(controller)
                : nullptr;
        device = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        termios mode{};
        if (device < 0 || tcgetattr(device, &mode) != 0) {
            error = std::strerror(errno);
            return;
        }
        cfmakeraw(&mode);
        if (tcsetattr(device, TCSANOW, &mode) != 0) {
            error = std::strerror(errno);
            return;
        }
        path = name;
    }
    ~pseudo_terminal() {
        close_device();
        if (controller >= 0) {
            close(controller);
        }
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    // With no writer left, the controller's reads end.
    void close_device() {
        if (device >= 0) {
            close(device);
            device = -1;
        }
    }
};

// What the reader of a FIFO or a terminal gets, read on a thread while the
// program runs, until the last writer has closed it.
struct drained_output {
    std::string bytes;
    std::thread reader;
    std::atomic<bool> finished = false;

    void from_file(const std::string& path) {
        reader = std::thread([this, path] {
            bytes = read_file(path);
            finished = true;
        });
    }
    // Should the program not have opened the FIFO at `path`, its reader still
    // waits for a writer, or has yet to open it: this lets it go, once it is
    // there (a writer that opens before any reader is refused).
    void release_fifo(const std::string& path) {
        while (!finished) {
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void from_descriptor(int fd) {
        reader = std::thread([this, fd] {
            char chunk[4096];
            for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
                bytes.append(chunk, static_cast<std::size_t>(got));
            }
        });
    }
};

// Runs each case with a clip of 1000 samples, whose WAVE file of 2044 bytes
// passes a limit of 1000; the cases that could not run, and why.
std::string run_special_cases(std::span<const special_case> cases) {
    std::string input = "8000\n";
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 1000; ++i) {
        samples.push_back(static_cast<std::int16_t>(i * 61 - 30000));
        input += std::to_string(samples.back()) + " ";
    }
    std::string not_run; // the cases that cannot run here, and why
    for (const special_case& c : cases) {
        const temp_dir dir;
        write_file(dir.file("clip.hang"), input);
        const std::string output = dir.file("clip.hang.wav");
        pseudo_terminal terminal;
        drained_output drained;
        std::string link_target; // of the link at the output path, if there is one
        switch (c.file) {
        case special_file::dev_full:
            link_target = "/dev/full";
            break;
        case special_file::dev_null:
            link_target = "/dev/null";
            break;
        case special_file::fifo:
            if (mkfifo(output.c_str(), 0600) != 0) {
                ADD_FAILURE() << c.name << ": no FIFO made: " << std::strerror(errno);
                continue;
            }
            drained.from_file(output);
            break;
        case special_file::terminal:
            if (terminal.path.empty()) {
                not_run += std::string(c.name) + ": no pseudo-terminal (" + terminal.error + "); ";
                continue;
            }
            link_target = terminal.path;
            drained.from_descriptor(terminal.controller);
            break;
        }
        if (!link_target.empty()) {
            std::filesystem::create_symlink(link_target, output);
        }
        child_options options;
        options.argv = {"hang2wav", "clip.hang"};
        options.cwd = dir.path;
        options.file_size_limit = c.file_size_limit;
        options.faults = c.faults;
        const child_result r = run_child(options);
        if (c.file == special_file::fifo) {
            drained.release_fifo(output);
        }
        terminal.close_device();
        if (drained.reader.joinable()) {
            drained.reader.join();
        }
        if (r.status == faults_unavailable) {
            not_run += std::string(c.name) + ": " + faults_unavailable_reason(false) + "; ";
            continue;
        }
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.status == 0 ? "" : "nem irhato: `clip.hang.wav`\n") << c.name;
        if (c.delivered) {
            EXPECT_TRUE(drained.bytes == wav_for(8000, samples))
                << c.name << ": " << drained.bytes.size() << " bytes";
        }
        if (c.file == special_file::fifo) {
            EXPECT_TRUE(std::filesystem::is_fifo(output)) << c.name;
        } else {
            EXPECT_TRUE(std::filesystem::is_symlink(output)) << c.name;
            EXPECT_EQ(std::filesystem::read_symlink(output), link_target) << c.name;
            EXPECT_TRUE(std::filesystem::is_character_file(output)) << c.name;
        }
    }
    return not_run;
}

constexpr rlim_t below_the_file = 1000;

// A device, a FIFO or a terminal at the output path is written to, never
// reserved (whatever the file size limit, which binds regular files only),
// cut or removed, and stays what it was.
TEST(OutputFile, SpecialFilesAtTheOutputPathStay) {
    const special_case cases[] = {
        {"/dev/full", special_file::dev_full, RLIM_INFINITY, {}, 6, false},
        {"/dev/null", special_file::dev_null, RLIM_INFINITY, {}, 0, false},
        {"/dev/null under a file size limit", special_file::dev_null, below_the_file, {}, 0, false},
        {"a FIFO", special_file::fifo, RLIM_INFINITY, {}, 0, true},
        {"a FIFO under a file size limit", special_file::fifo, below_the_file, {}, 0, true},
        {"a terminal under a file size limit", special_file::terminal, below_the_file, {}, 0, true},
    };
    const std::string not_run = run_special_cases(cases);
    if (!not_run.empty()) {
        GTEST_SKIP() << not_run;
    }
}

#if HANG2WAV_TEST_CHILD_FAULTS
// No reservation is asked for a FIFO or a terminal: one would fail here.
TEST(OutputFile, SpecialFilesAreNeverReserved) {
    const std::vector<syscall_fault> reservation_fails = {{SYS_fallocate, ENOSPC}};
    const special_case cases[] = {
        {"a FIFO", special_file::fifo, RLIM_INFINITY, reservation_fails, 0, true},
        {"a terminal", special_file::terminal, RLIM_INFINITY, reservation_fails, 0, true},
    };
    const std::string not_run = run_special_cases(cases);
    if (!not_run.empty()) {
        GTEST_SKIP() << not_run;
    }
}
#endif

// A real full disk: a 4 MB output on a 2 MiB file system. The inputs lie
// outside it, reached through links, so that their outputs land inside.
TEST(OutputFile, FullFileSystemKeepsTheEarlierOutputAndItsSpace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const temp_dir dir;
    const small_tmpfs disk(dir.file("disk"), "2m");
    if (disk.path.empty()) {
        GTEST_SKIP() << "a tmpfs could not be mounted: " << disk.error;
    }
    ASSERT_TRUE(write_repeated(dir.file("big.hang"), "8000\n", "1\n", 2'000'000, ""));
    write_file(dir.file("small.hang"), tone);
    std::filesystem::create_symlink("../big.hang", disk.file("big.hang"));
    std::filesystem::create_symlink("../small.hang", disk.file("small.hang"));
    const std::string big_output = disk.file("big.hang.wav");
    const std::string earlier = wav_for(8000, tone_samples);

    for (const bool with_earlier_output : {false, true}) {
        const std::string what = with_earlier_output ? "earlier output" : "no earlier output";
        if (with_earlier_output) {
            write_file(big_output, earlier);
        }
        const unsigned long free_before = disk.free_blocks();
        const child_result r = run_program(disk.path, "big.hang");
        EXPECT_EQ(r.status, 6) << what;
        EXPECT_EQ(r.out, "reading `big.hang`\n" + count_line(2'000'000)) << what;
        EXPECT_EQ(r.err, "nem irhato: `big.hang.wav`\n") << what;
        if (with_earlier_output) {
            EXPECT_EQ(read_file(big_output), earlier) << what;
        } else {
            EXPECT_FALSE(std::filesystem::exists(big_output)) << what;
        }
        EXPECT_EQ(disk.free_blocks(), free_before) << what << ": no space left taken";
    }
    const child_result small = run_program(disk.path, "small.hang");
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(read_file(disk.file("small.hang.wav")), earlier);
}

} // namespace
