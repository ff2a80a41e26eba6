// SPDX-License-Identifier: MIT
// Runs the built hang2wav against real faults: special files as input and
// output, consoles that cannot be written, a memory limit, and inputs built to
// stress the reader: huge tokens and tokens across its buffer ends.

#include "child_process.h"
#include "fifo_writer.h"
#include "output_scene.h"
#include "program_run.h"
#include "reader_harness.h"
#include "reference_reader.h"
#include "repeated.h"
#include "sample_reader.h"
#include "temp_dir.h"
#include "test_platform.h"
#include "tone.h"
#include "wav_oracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <termios.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Feeds a FIFO from a thread: waits (a minute at most) for the reader to
// open it, runs `on_open`, then writes each piece with a pause between, so that
// they arrive in separate read calls (stdio gathers them into one buffer).
std::thread feed_fifo(
    const std::string& path, std::vector<std::string> pieces,
    std::function<void()> on_open = [] {}) {
    return std::thread([path, pieces = std::move(pieces), on_open = std::move(on_open)] {
        const int fd = open_fifo_when_read(path);
        if (fd < 0) {
            return;
        }
        on_open();
        for (const std::string& piece : pieces) {
            std::this_thread::sleep_for(20ms);
            if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
                break;
            }
        }
        close(fd);
    });
}

struct fifo_case {
    const char* name;
    std::vector<std::string> pieces;
    int status;
    std::string lines; // what follows the reading line, on either stream
    std::vector<std::int16_t> samples;
};

TEST(Faults, InputIsAFifoFedInPieces) {
    const fifo_case cases[] = {
        {"tokens split across writes",
         {"80", "00\n12", "34 -", "56\n", "7"},
         0,
         count_line(3),
         {1234, -56, 7}},
        {"writer closes at once", {}, 3, "ures file!\n", {}},
        {"rate split, then the end", {"80", "00"}, 3, "ures file!\n", {}},
    };
    for (const fifo_case& c : cases) {
        const temp_dir dir;
        ASSERT_EQ(mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
        std::thread feeder = feed_fifo(dir.file("in.fifo"), c.pieces);
        const child_result r = run_program(dir.path, "in.fifo");
        feeder.join();
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out + r.err, "reading `in.fifo`\n" + c.lines) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(read_file(dir.file("in.fifo.wav")), wav_for(8000, c.samples)) << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.file("in.fifo.wav"))) << c.name;
        }
    }
}

// The folder is removed while the program reads from a FIFO in it, so the
// output's folder is missing by the time the file is written.
TEST(Faults, OutputFolderRemovedDuringTheRun) {
    const temp_dir dir;
    std::filesystem::create_directory(dir.file("sub"));
    const std::string fifo = dir.file("sub/in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread feeder = feed_fifo(fifo, {tone}, [&] {
        unlink(fifo.c_str());
        rmdir(dir.file("sub").c_str());
    });
    const child_result r = run_program(dir.path, "sub/in.fifo");
    feeder.join();
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, "reading `sub/in.fifo`\n" + count_line(5));
    EXPECT_EQ(r.err, "nem irhato: `sub/in.fifo.wav`\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("sub")));
}

enum class broken_console {
    stdout_pipe_closed,
    stdout_full,
    stdout_past_size_limit, // a regular file already at the file size limit
    stderr_pipe_closed,
    stderr_full,
    stderr_past_size_limit,
};

struct console_case {
    const char* name;
    broken_console console;
    std::string input; // "" stands for a missing file
    int status;
};

// Console writes may fail; the run must still end as it would otherwise.
TEST(Faults, UnwritableConsoleChangesNothing) {
    const console_case cases[] = {
        {"stdout pipe closed, conversion", broken_console::stdout_pipe_closed, tone, 0},
        {"stdout full, conversion", broken_console::stdout_full, tone, 0},
        {"stdout past the file size limit, conversion", broken_console::stdout_past_size_limit,
         tone, 0},
        {"stderr pipe closed, missing input", broken_console::stderr_pipe_closed, "", 2},
        {"stderr pipe closed, empty file", broken_console::stderr_pipe_closed, " \n", 3},
        {"stderr full, empty file", broken_console::stderr_full, "\n", 3},
        {"stderr past the file size limit, empty file", broken_console::stderr_past_size_limit,
         "\n", 3},
    };
    // Far above the output's 54 bytes: only the console line passes it.
    constexpr rlim_t console_file_limit = 4096;
    for (const console_case& c : cases) {
        const temp_dir dir;
        if (!c.input.empty()) {
            write_file(dir.file("clip.hang"), c.input);
        }
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]); // nobody reads: a write raises SIGPIPE or fails with EPIPE
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        // Any byte more raises SIGXFSZ or fails with EFBIG.
        write_file(dir.file("console"), std::string(console_file_limit, '-'));
        const int at_limit = open(dir.file("console").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(at_limit, 0);
        child_options options;
        options.argv = {"hang2wav", "clip.hang"};
        options.cwd = dir.path;
        switch (c.console) {
        case broken_console::stdout_pipe_closed:
            options.stdout_fd = ends[1];
            break;
        case broken_console::stdout_full:
            options.stdout_fd = full;
            break;
        case broken_console::stdout_past_size_limit:
            options.stdout_fd = at_limit;
            options.file_size_limit = console_file_limit;
            break;
        case broken_console::stderr_pipe_closed:
            options.stderr_fd = ends[1];
            break;
        case broken_console::stderr_full:
            options.stderr_fd = full;
            break;
        case broken_console::stderr_past_size_limit:
            options.stderr_fd = at_limit;
            options.file_size_limit = console_file_limit;
            break;
        }
        const child_result r = run_child(options);
        close(ends[1]);
        close(full);
        close(at_limit);
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(read_file(dir.file("clip.hang.wav")), wav_for(8000, tone_samples)) << c.name;
        }
    }
}

// An output file over the process's file size limit is an unwritable output,
// not a reason to die.
TEST(Faults, OutputOverTheFileSizeLimitIsReported) {
    const temp_dir dir;
    write_file(dir.file("clip.hang"), "8000\n" + repeated("1 ", 1000));
    child_options options;
    options.argv = {"hang2wav", "clip.hang"};
    options.cwd = dir.path;
    options.file_size_limit = 1024; // the file would be 2044 bytes
    const child_result r = run_child(options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, "reading `clip.hang`\n" + count_line(1000));
    EXPECT_EQ(r.err, "nem irhato: `clip.hang.wav`\n");
}

TEST(Faults, NoProgramNameGivesUsageWithTheDefaultName) {
    // Linux turns an empty argument vector into one empty argument.
    for (const std::vector<std::string>& argv : {std::vector<std::string>{}, {""}}) {
        child_options options;
        options.argv = argv;
        const child_result r = run_child(options);
        EXPECT_EQ(r.status, 1) << argv.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Hasznalat: hang2wav [input.hang]\n");
    }
}

TEST(Faults, OutOfMemoryIsReported) {
    if (program_is_sanitized) {
        GTEST_SKIP() << "the sanitizers reserve far more address space than this limit";
    }
    if (!program_keeps_memory_limit) {
        GTEST_SKIP() << "qemu user mode ignores a program's RLIMIT_AS (it would limit the "
                        "emulator's own mappings), so no memory limit reaches the program";
    }
    // 64 MiB of address space starts the program; 40 million samples need
    // 80 MB however the samples are grown or reserved.
    constexpr rlim_t limit = rlim_t{64} << 20;
    const temp_dir dir;
    write_file(dir.file("small.hang"), tone);
    ASSERT_TRUE(write_repeated(dir.file("big.hang"), "8000\n", "0\n", 40'000'000, ""));
    child_options options;
    options.cwd = dir.path;
    options.address_space_limit = limit;

    options.argv = {"hang2wav", "small.hang"};
    ASSERT_EQ(run_child(options).status, 0) << "the limit leaves no room to start";

    options.argv = {"hang2wav", "big.hang"};
    const child_result r = run_child(options);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "reading `big.hang`\n");
    EXPECT_EQ(r.err, "nincs eleg memoria!\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("big.hang.wav")));
}

// An input past 4 GiB, sparse so that it costs no disk: its samples end at
// the first NUL byte. A 32-bit build without 64-bit file offsets cannot even
// open it (EOVERFLOW), and one that keeps a size in 32 bits misreads it.
// (Under qemu user mode the emulator opens every file with 64-bit offsets,
// so only a native 32-bit run shows the first fault.)
TEST(Faults, InputPastFourGibibytes) {
    const temp_dir dir;
    write_file(dir.file("big.hang"), "8000\n1 -2\n");
    std::error_code error;
    std::filesystem::resize_file(dir.file("big.hang"), (std::uintmax_t{5} << 30) + 3, error);
    if (error) {
        GTEST_SKIP() << "the temporary folder cannot hold a 5 GiB sparse file: " << error.message();
    }
    const child_result r = run_program(dir.path, "big.hang");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "reading `big.hang`\n" + count_line(2));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("big.hang.wav")), wav_for(8000, {1, -2}));
}

constexpr std::size_t ten_million = 10'000'000;

struct huge_case {
    const char* name;
    std::string head;
    std::string pattern; // repeated ten million times, less the length of head and tail
    std::string tail;
    int status;
    std::uint32_t rate;
    std::vector<std::int16_t> samples;
};

// Each file is about ten million bytes. Reading one must not take memory that
// grows with it: the peak stays near that of a run over a file of the same
// size that stops at its first sample. The test's timeout catches a reader
// that is slower than linear. Under an emulator the peak is the emulator's,
// which holds the program's memory; the baseline, run the same way, takes
// the emulator's own share out.
TEST(Faults, HugeTokensAndGapsReadInBoundedMemory) {
    constexpr long allowance_kib = 4096; // well below the files' 10 MB
    const huge_case cases[] = {
        {"sample of ten million digits", "8000\n1 ", "0", "32767 -2\n", 0, 8000, {1, 32767, -2}},
        {"negative sample of ten million digits", "8000\n-", "0", "32768\n", 0, 8000, {-32768}},
        {"sample of ten million digits ends the file", "8000\n", "0", "9", 0, 8000, {9}},
        {"rate of ten million digits", "", "0", "44100\n7\n", 0, 44100, {7}},
        {"ten million spaces between samples", "8000\n5", " ", "-6\n", 0, 8000, {5, -6}},
        {"ten million white-space bytes", "8000\n5", "\r\n\t ", "-6", 0, 8000, {5, -6}},
        {"sample of ten million digits out of range", "8000\n5 1", "0", " 6\n", 0, 8000, {5}},
        {"rate of ten million digits out of range", "1", "0", "\n1\n", 3, 0, {}},
    };
    const temp_dir dir;
    ASSERT_TRUE(write_repeated(dir.file("baseline.hang"), "8000\nx", "0", ten_million, ""));
    const child_result baseline = run_program_measured(dir, "baseline.hang");
    ASSERT_EQ(baseline.out, "reading `baseline.hang`\n" + count_line(0));
    ASSERT_GT(baseline.peak_rss_kib, 0);

    for (const huge_case& c : cases) {
        const std::size_t repeats =
            (ten_million - c.head.size() - c.tail.size()) / c.pattern.size();
        ASSERT_TRUE(write_repeated(dir.file("huge.hang"), c.head, c.pattern, repeats, c.tail));
        std::filesystem::remove(dir.file("huge.hang.wav"));
        const child_result r = run_program_measured(dir, "huge.hang");
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(r.out, "reading `huge.hang`\n" + count_line(c.samples.size())) << c.name;
            EXPECT_EQ(read_file(dir.file("huge.hang.wav")), wav_for(c.rate, c.samples)) << c.name;
        } else {
            EXPECT_EQ(r.err, "ures file!\n") << c.name;
        }
        EXPECT_LE(r.peak_rss_kib, baseline.peak_rss_kib + allowance_kib) << c.name;
    }
}

struct probe {
    const char* name;
    std::string head; // before the padding
    std::string text; // placed across the buffer end
};

// Moves each probe across the end of the reader's first buffer one byte at a
// time, from just after it to just before it, the last shift ending the file
// exactly there. The reader on the real file must agree with the reference
// reader in every flag, and the binary must write what the reference read.
TEST(Faults, TokensAcrossTheReadBufferEnd) {
    const std::size_t boundary = default_read_buffer_size;
    const probe probes[] = {
        {"samples", "8000\n", "-32768 +32767\t12-5\r\n007 -0 +00032767 99999999999 1"},
        {"rate, then samples", "", "+004410\n1 -2"},
        {"rate ends the file", "", "+0044100"},
        {"sample ends the file", "8000\n", "3 -32768"},
        // 2^64 and 2^64 + 8000: a digit loop that wrapped would take 0 and 8000.
        {"rate of 2^64", "", "18446744073709551616\n1 2"},
        {"rate of 2^64 + 8000", "", "18446744073709559616\n1 2"},
        {"sample of 2^64", "8000\n", "5 18446744073709551616 6"},
    };
    const temp_dir dir;
    for (const probe& p : probes) {
        for (std::size_t shift = 0; shift <= p.text.size() + 4; ++shift) {
            const std::size_t start = boundary + 2 - shift;
            const std::string content = p.head + std::string(start - p.head.size(), ' ') + p.text;
            write_file(dir.file("clip.hang"), content);
            std::filesystem::remove(dir.file("clip.hang.wav"));
            const reading_outcome expected = read_reference(content);
            EXPECT_EQ(first_difference(read_with_file(dir.file("clip.hang")), expected), "")
                << p.name << ", shift " << shift;

            const child_result r = run_program(dir.path, "clip.hang");
            if (expected.rate_good) {
                EXPECT_EQ(r.status, 0) << p.name << ", shift " << shift;
                EXPECT_EQ(read_file(dir.file("clip.hang.wav")),
                          wav_for(expected.sample_rate, expected.samples))
                    << p.name << ", shift " << shift;
            } else {
                EXPECT_EQ(r.status, 3) << p.name << ", shift " << shift;
            }
        }
    }
}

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
    const bool ran = run_every_case(
        ways, [](const output_scene& scene, const child_result& r, const std::string& what) {
            scene.expect_not_writable(r, what);
            scene.expect_untouched(what);
        });
    if (!ran) {
        GTEST_SKIP() << faults_unavailable_reason(false);
    }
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
    const bool ran = run_every_case(
        ways, [](const output_scene& scene, const child_result& r, const std::string& what) {
            scene.expect_not_writable(r, what);
            scene.expect_created_file_removed(what);
        });
    if (!ran) {
        GTEST_SKIP() << faults_unavailable_reason(false);
    }
}

// A close of the output that fails (as on NFS, or over a quota that is
// checked only then) makes the file not writable, as a failed write does.
TEST(OutputFile, FailedCloseRemovesOnlyAFileTheRunCreated) {
    const bool ran = run_held_from_every_start(
        {}, {SYS_close, EIO},
        [](const output_scene& scene, pid_t pid, const held_call& call) {
            return is_open_on(pid, call.first_argument, scene.file());
        },
        [](const output_scene& scene, const child_result& r, std::string what) {
            what += ", the close fails";
            scene.expect_not_writable(r, what);
            scene.expect_created_file_removed(what);
        });
    if (!ran) {
        GTEST_SKIP() << faults_unavailable_reason(true);
    }
}

// A signal during the write: a file this run created is removed, one that was
// there keeps what had been written into it (here nothing: the signal comes
// before the one write of the header and the samples), and the run dies by
// the signal, as the shell's $? of 128+N reports.
TEST(Interrupts, SignalDuringTheWriteRemovesOnlyAFileTheRunCreated) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const bool ran = run_held_from_every_start(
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
        if (!ran) {
            GTEST_SKIP() << faults_unavailable_reason(true);
        }
    }
}

// A signal while the input is read, before the output is opened, ends the
// run by that signal with nothing changed.
TEST(Interrupts, SignalWhileReadingChangesNothing) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const bool ran = run_held_from_every_start(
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
        if (!ran) {
            GTEST_SKIP() << faults_unavailable_reason(true);
        }
    }
}

// Under nohup the program keeps SIGHUP ignored: the run goes on to its end.
TEST(Interrupts, SignalIgnoredAtTheStartStaysIgnored) {
    child_options options;
    options.ignored_signals = {SIGHUP};
    const bool ran = run_held_from_every_start(
        options, sample_write_fails,
        [](const output_scene&, pid_t pid, const held_call&) { return kill(pid, SIGHUP) == 0; },
        [](const output_scene& scene, const child_result& r, const std::string& what) {
            scene.expect_not_writable(r, what); // the held write fails
            scene.expect_created_file_removed(what);
        });
    if (!ran) {
        GTEST_SKIP() << faults_unavailable_reason(true);
    }
}

// The output's exclusive creation and the record that lets an interrupt
// remove it happen with the interrupts blocked: one that comes at the first
// system call after the creation (and at each one after it, where it is
// still pending) waits until the file is known and then removes it.
TEST(Interrupts, SignalRightAfterTheCreationRemovesTheNewFile) {
    const before_run creating_starts[] = {before_run::nothing, before_run::dangling_link};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const bool ran = run_held(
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
        if (!ran) {
            GTEST_SKIP() << faults_unavailable_reason(true);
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
    const bool ran =
        run_held(creating_starts, {}, {every_syscall, 0}, interrupt_twice,
                 [&](const output_scene& scene, const child_result& r, const std::string& what) {
                     EXPECT_TRUE(second_sent) << what << ": the handler's unlink never came";
                     second_sent = false;
                     EXPECT_TRUE(r.signal == SIGTERM || r.signal == SIGINT)
                         << what << ": " << r.signal;
                     scene.expect_untouched(what);
                 });
    if (!ran) {
        GTEST_SKIP() << faults_unavailable_reason(true);
    }
}

// Interrupts that the caller blocked stay blocked for the whole run, as it
// asked: sent during the write, they change nothing, and the run converts.
TEST(Interrupts, SignalsBlockedByTheCallerStayBlocked) {
    child_options options;
    options.blocked_signals = {SIGINT, SIGTERM, SIGHUP};
    const bool ran = run_held_from_every_start(
        options, {SYS_writev, 0},
        [](const output_scene& scene, pid_t pid, const held_call& call) {
            return is_open_on(pid, call.first_argument, scene.file()) && kill(pid, SIGINT) == 0 &&
                   kill(pid, SIGTERM) == 0 && kill(pid, SIGHUP) == 0;
        },
        [](const output_scene& scene, const child_result& r, const std::string& what) {
            EXPECT_EQ(r.signal, 0) << what;
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(r.err, "") << what;
            scene.expect_converted(what);
        });
    if (!ran) {
        GTEST_SKIP() << faults_unavailable_reason(true);
    }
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
    const bool ran = run_held_from_every_start(
        {}, sample_write_fails, replace,
        [&](const output_scene& scene, const child_result& r, std::string what) {
            what += ", the write fails";
            scene.expect_not_writable(r, what);
            scene.expect_link_kept(what);
            EXPECT_EQ(read_file(scene.file()), other) << what;
        });
    const auto replace_and_interrupt = [&](const output_scene& scene, pid_t pid,
                                           const held_call& call) {
        return replace(scene, pid, call) && kill(pid, SIGTERM) == 0;
    };
    const bool interrupted =
        ran && run_held_from_every_start(
                   {}, sample_write_fails, replace_and_interrupt,
                   [&](const output_scene& scene, const child_result& r, std::string what) {
                       what += ", interrupted";
                       EXPECT_EQ(r.signal, SIGTERM) << what;
                       scene.expect_link_kept(what);
                       EXPECT_EQ(read_file(scene.file()), other) << what;
                   });
    if (!interrupted) {
        GTEST_SKIP() << faults_unavailable_reason(true);
    }
}

// A relative link target names a file beside the link, wherever the program
// was started: the target is created there, and removed from there when the
// write fails.
TEST(OutputFile, DanglingLinkIsFollowedFromItsOwnFolder) {
    struct link_case {
        const char* target;  // of the link sub/clip.hang.wav
        const char* created; // where the file goes, from the working directory
    };
    const link_case cases[] = {
        {"target.wav", "sub/target.wav"},
        {"../out/target.wav", "out/target.wav"},
        {"deeper/target.wav", "sub/deeper/target.wav"},
    };
    // 1000 samples, so that the sample write is one the fault matches.
    const std::string input = "8000\n" + repeated("7 ", 1000);
    const std::vector<std::int16_t> samples(1000, 7);
    // The conversions first: they need no seccomp filter.
    for (const bool write_fails : {false, true}) {
        for (const link_case& c : cases) {
            const std::string what = std::string(c.target) + (write_fails ? ", write fails" : "");
            const temp_dir dir;
            std::filesystem::create_directories(dir.file("sub/deeper"));
            std::filesystem::create_directory(dir.file("out"));
            write_file(dir.file("sub/clip.hang"), input);
            std::filesystem::create_symlink(c.target, dir.file("sub/clip.hang.wav"));
            child_options options;
            options.argv = {"hang2wav", "sub/clip.hang"};
            options.cwd = dir.path;
            if (write_fails) {
                options.faults = {sample_write_fails};
            }
            const child_result r = run_child(options);
            if (r.status == faults_unavailable) {
                GTEST_SKIP() << faults_unavailable_reason(false);
            }
            EXPECT_EQ(r.status, write_fails ? 6 : 0) << what;
            EXPECT_EQ(std::filesystem::read_symlink(dir.file("sub/clip.hang.wav")), c.target)
                << what;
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
    };
    const bool ran = run_every_case(
        ways, [](const output_scene& scene, const child_result& r, const std::string& what) {
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(r.err, "") << what;
            scene.expect_converted(what);
        });
    if (!ran) {
        GTEST_SKIP() << faults_unavailable_reason(false);
    }
}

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
