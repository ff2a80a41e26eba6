// SPDX-License-Identifier: MIT
// Interrupts (SIGINT, SIGTERM, SIGHUP) at every point of a run: while it
// reads, right after the output's creation, during the write and during the
// removal; the signal states the caller hands over, ignored or blocked; and
// a file of the output's inode number on another file system, left alone.

#include "child_process.h"
#include "output_scene.h"
#include "repeated.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if HANG2WAV_TEST_CHILD_FAULTS // every test holds a call of the child (test_platform.h)
namespace {

// A signal during the write: a file this run created is removed, one that was
// there keeps what had been written into it (here nothing: the signal comes
// before the one write of the header and the samples), and the run dies by
// the signal, as the shell's $? of 128+N reports.
TEST(Interrupts, SignalDuringTheWriteRemovesOnlyAFileTheRunCreated) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        run_held_from_every_start(
            {}, sample_write_fails,
            [signal](const output_scene&, pid_t pid, const held_call&) {
                return kill(pid, signal) == 0;
            },
            [signal](const output_scene& scene, const child_result& r, std::string what) {
                what += std::string(", ") + strsignal(signal);
                EXPECT_EQ(r.status, -1) << what;
                EXPECT_EQ(r.signal, signal) << what;
                EXPECT_EQ(r.out, "reading `clip.hang`\n" + count_line(scene.samples.size()))
                    << what;
                EXPECT_EQ(r.err, "") << what;
                scene.expect_created_file_removed(what);
                if (!scene.earlier.empty()) {
                    EXPECT_TRUE(read_file(scene.file()) == scene.earlier)
                        << what << ": the earlier bytes, nothing written over them or cut";
                }
            });
        if (IsSkipped()) {
            return;
        }
    }
}

// A signal while the input is read, before the output is opened, ends the
// run by that signal with nothing changed.
TEST(Interrupts, SignalWhileReadingChangesNothing) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        run_held_from_every_start(
            {}, {SYS_read, EIO, 1000},
            [signal](const output_scene& scene, pid_t pid, const held_call& call) {
                return is_open_on(pid, call.first_argument, scene.dir.file("clip.hang")) &&
                       kill(pid, signal) == 0;
            },
            [signal](const output_scene& scene, const child_result& r, std::string what) {
                what += std::string(", ") + strsignal(signal);
                EXPECT_EQ(r.signal, signal) << what;
                EXPECT_EQ(r.out, "reading `clip.hang`\n") << what;
                scene.expect_untouched(what);
            });
        if (IsSkipped()) {
            return;
        }
    }
}

// A signal the caller ignores stays ignored (SIGHUP under nohup, SIGINT and
// SIGTERM in a background job of a shell without job control): sent during
// the write, it changes nothing, and the run goes on to its end.
TEST(Interrupts, SignalIgnoredAtTheStartStaysIgnored) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        child_options options;
        options.ignored_signals = {signal};
        run_held_from_every_start(
            options, sample_write_fails,
            [signal](const output_scene&, pid_t pid, const held_call&) {
                return kill(pid, signal) == 0;
            },
            [signal](const output_scene& scene, const child_result& r, std::string what) {
                what += std::string(", ") + strsignal(signal) + " ignored";
                scene.expect_not_writable(r, what); // the held write fails
                scene.expect_created_file_removed(what);
            });
        if (IsSkipped()) {
            return;
        }
    }
}

// The output's exclusive creation and the record that lets an interrupt
// remove it happen with the interrupts blocked: one that comes at the first
// system call after the creation (and at each one after it, where it is
// still pending) waits until the file is known and then removes it.
TEST(Interrupts, SignalRightAfterTheCreationRemovesTheNewFile) {
    const before_run creating_starts[] = {before_run::nothing, before_run::dangling_link};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        run_held(
            creating_starts, {}, {every_syscall, 0},
            [signal](const output_scene& scene, pid_t pid, const held_call&) {
                return std::filesystem::exists(scene.file()) && interrupt_held(pid, signal);
            },
            [signal](const output_scene& scene, const child_result& r, std::string what) {
                what += std::string(", ") + strsignal(signal);
                EXPECT_EQ(r.signal, signal) << what;
                EXPECT_EQ(r.out, "reading `clip.hang`\n" + count_line(scene.samples.size()))
                    << what;
                scene.expect_untouched(what);
            });
        if (IsSkipped()) {
            return;
        }
    }
}

// An interrupt handler runs with every interrupt blocked: a SIGINT while the
// SIGTERM handler removes the file the run created waits until it is gone.
TEST(Interrupts, SecondSignalDuringTheRemovalWaitsForIt) {
    const before_run creating_starts[] = {before_run::nothing, before_run::dangling_link};
    bool second_sent = false;
    const auto interrupt_twice = [&](const output_scene& scene, pid_t pid, const held_call& call) {
        if (call.number == SYS_writev && is_open_on(pid, call.first_argument, scene.file())) {
            return kill(pid, SIGTERM) == 0;
        }
        if (is_unlink(call.number)) {
            second_sent = interrupt_held(pid, SIGINT);
            return second_sent;
        }
        return false;
    };
    run_held(creating_starts, {}, {every_syscall, 0}, interrupt_twice,
             [&](const output_scene& scene, const child_result& r, const std::string& what) {
                 EXPECT_TRUE(second_sent) << what << ": the handler's unlink never came";
                 second_sent = false;
                 EXPECT_TRUE(r.signal == SIGTERM || r.signal == SIGINT) << what << ": " << r.signal;
                 scene.expect_untouched(what);
             });
}

// Signals that the caller blocked stay blocked for the whole run, as it
// asked, also while the output is created (when the program blocks the
// interrupts itself): the interrupts sent during the write, and another
// signal sent while the input is read, pending from then on, change nothing,
// and the run converts.
TEST(Interrupts, SignalsBlockedByTheCallerStayBlocked) {
    struct blocked_case {
        const char* name;
        std::vector<int> blocked; // by the caller
        syscall_fault held;       // the call at which they are sent
        bool on_input;            // a call on the input (else on the output)
    };
    const blocked_case cases[] = {
        {"the interrupts, sent during the write",
         {SIGINT, SIGTERM, SIGHUP},
         {SYS_writev, 0},
         false},
        {"SIGUSR1, pending from the reading on", {SIGUSR1}, {SYS_read, 0}, true},
    };
    for (const blocked_case& c : cases) {
        child_options options;
        options.blocked_signals = c.blocked;
        run_held_from_every_start(
            options, c.held,
            [&c](const output_scene& scene, pid_t pid, const held_call& call) {
                const std::string file = c.on_input ? scene.dir.file("clip.hang") : scene.file();
                if (!is_open_on(pid, call.first_argument, file)) {
                    return false;
                }
                for (const int signal : c.blocked) {
                    if (kill(pid, signal) != 0) {
                        return false;
                    }
                }
                return true;
            },
            [&c](const output_scene& scene, const child_result& r, std::string what) {
                what += std::string(", ") + c.name;
                EXPECT_EQ(r.signal, 0) << what;
                EXPECT_EQ(r.status, 0) << what;
                EXPECT_EQ(r.err, "") << what;
                scene.expect_converted(what);
            });
        if (IsSkipped()) {
            return;
        }
    }
}

// Once the complete output is being closed, it stays: an interrupt there ends
// the run by that signal and removes nothing.
TEST(Interrupts, SignalAtTheCloseOfACompleteOutputKeepsIt) {
    run_held_from_every_start(
        {}, {SYS_close, 0},
        [](const output_scene& scene, pid_t pid, const held_call& call) {
            return is_open_on(pid, call.first_argument, scene.file()) &&
                   interrupt_held(pid, SIGTERM);
        },
        [](const output_scene& scene, const child_result& r, std::string what) {
            what += ", SIGTERM at the close";
            EXPECT_EQ(r.signal, SIGTERM) << what;
            EXPECT_EQ(r.out, "reading `clip.hang`\n" + count_line(scene.samples.size())) << what;
            scene.expect_converted(what);
        });
}

// An interrupt removes the file the run created only where that very file
// still is: a file of the same inode number on another file system is
// another file. As root: the output's folder, on one tmpfs, is swapped during
// the write for a link to a folder on another tmpfs, where a file has the
// output's inode number and name; SIGTERM then leaves that file.
TEST(Interrupts, SignalRemovesNoFileOfTheSameNumberOnAnotherFileSystem) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const temp_dir dir;
    const small_tmpfs first(dir.file("first"), "1m");
    const small_tmpfs second(dir.file("second"), "1m");
    if (first.path.empty() || second.path.empty()) {
        GTEST_SKIP() << "a tmpfs could not be mounted: " << first.error << second.error;
    }
    std::filesystem::create_directory(first.file("sub"));
    std::filesystem::create_directory(second.file("sub"));
    write_file(first.file("sub/clip.hang"), "8000\n" + repeated("5 ", 1000));
    const std::string output = first.file("sub/clip.hang.wav");
    const std::string twin = second.file("sub/clip.hang.wav"); // where the link leads
    const std::string twin_bytes = "another file, of the output's inode number";
    std::string no_twin; // why no file of the output's number could be made
    const auto swap_and_interrupt = [&](pid_t pid, const held_call& call) {
        if (call.number != SYS_writev || !is_open_on(pid, call.first_argument, output)) {
            return false;
        }
        // A tmpfs numbers its own files in turn: files are made on the second
        // until one has the output's number.
        const ino_t number = output_scene::inode_of(output);
        for (int i = 0;; ++i) {
            const std::string made = second.file("sub/" + std::to_string(i));
            write_file(made, twin_bytes);
            const ino_t got = output_scene::inode_of(made);
            if (got == number) {
                std::filesystem::rename(made, twin);
                break;
            }
            if (got > number || i == 1000) {
                no_twin = "this kernel gives the files of a new tmpfs other inode numbers (" +
                          std::to_string(got) + " after " + std::to_string(i + 1) +
                          " files, the output has " + std::to_string(number) + ")";
                return false;
            }
        }
        std::filesystem::rename(first.file("sub"), first.file("sub.old"));
        std::filesystem::create_directory_symlink(second.file("sub"), first.file("sub"));
        return interrupt_held(pid, SIGTERM);
    };
    child_options options;
    options.argv = {"hang2wav", "first/sub/clip.hang"};
    options.cwd = dir.path;
    options.hold = held_syscall{{SYS_writev, 0}, swap_and_interrupt};
    const child_result r = run_child(options);
    skip_where_faults_unavailable(r, true);
    if (IsSkipped()) {
        return;
    }
    if (!no_twin.empty()) {
        GTEST_SKIP() << no_twin;
    }
    ASSERT_TRUE(r.held) << "the write of the output never came";
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_TRUE(std::filesystem::exists(twin)) << "the file on the other tmpfs was removed";
    if (std::filesystem::exists(twin)) {
        EXPECT_EQ(read_file(twin), twin_bytes);
    }
}

} // namespace
#endif
