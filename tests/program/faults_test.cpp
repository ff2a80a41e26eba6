// SPDX-License-Identifier: MIT
// Runs the built hang2wav against real faults: FIFOs as input, consoles that
// cannot be written, a file size and a memory limit, a missing program name,
// and inputs built to stress the reader: huge tokens and gaps, tokens across
// its buffer ends, a file past 4 GiB.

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

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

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

enum class console_stream { standard_output, standard_error };
enum class console_fault {
    pipe_closed,
    full,
    past_size_limit, // a regular file already at the file size limit
};

struct console_case {
    const char* name;
    console_stream stream;
    console_fault fault;
    std::string input; // "" stands for a missing file
    int status;
};

// Console writes may fail; the run must still end as it would otherwise.
TEST(Faults, UnwritableConsoleChangesNothing) {
    const console_case cases[] = {
        {"stdout pipe closed, conversion", console_stream::standard_output,
         console_fault::pipe_closed, tone, 0},
        {"stdout full, conversion", console_stream::standard_output, console_fault::full, tone, 0},
        {"stdout past the file size limit, conversion", console_stream::standard_output,
         console_fault::past_size_limit, tone, 0},
        {"stderr pipe closed, missing input", console_stream::standard_error,
         console_fault::pipe_closed, "", 2},
        {"stderr pipe closed, empty file", console_stream::standard_error,
         console_fault::pipe_closed, " \n", 3},
        {"stderr full, empty file", console_stream::standard_error, console_fault::full, "\n", 3},
        {"stderr past the file size limit, empty file", console_stream::standard_error,
         console_fault::past_size_limit, "\n", 3},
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
        int& console_fd =
            c.stream == console_stream::standard_output ? options.stdout_fd : options.stderr_fd;
        switch (c.fault) {
        case console_fault::pipe_closed:
            console_fd = ends[1];
            break;
        case console_fault::full:
            console_fd = full;
            break;
        case console_fault::past_size_limit:
            console_fd = at_limit;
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

#if HANG2WAV_TEST_MEMORY_LIMIT // where a memory limit holds the program (test_platform.h)
TEST(Faults, OutOfMemoryIsReported) {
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
#endif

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
    // It reserves 4 GiB from the file's size, which the filling would make resident.
    const child_result r = run_program_unperturbed(dir.path, "big.hang");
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

} // namespace
