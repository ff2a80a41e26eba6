// Runs the built hang2wav as a process and checks its console lines, their
// order, its exit status and the file it leaves.

#include "child_process.h"
#include "temp_dir.h"
#include "wav_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// Each test puts input files in its own temp_dir, passes an argument list to run, and compares the
// returned run_result and the files left behind with literal expectations. run goes through
// run_child twice with the same arguments and folder, so a file a test inspects has been through
// two conversions. Comparing out and err shows which stream a line went to, while merged shows the
// order across the two streams. The exit statuses expected here are 0 for a conversion, 1 for
// usage, 2 to 4 for input that ends early and 6 for output that cannot be written.
struct run_result {
    std::string out;
    std::string err;
    std::string merged; // both streams through one pipe, in the order written
    // -1 if no pipe could be made or neither child exited by itself; -2 if the two runs ended with
    // different statuses.
    int status = -1;
};

// Runs twice: once with separate streams, once with both through one pipe.
run_result run(const std::vector<std::string>& argv, const std::string& cwd = "/") {
    run_result result;
    child_options options;
    options.argv = argv;
    options.cwd = cwd;
    const child_result separate = run_child(options);
    int both[2];
    if (pipe(both) != 0) {
        return result;
    }
    // Descriptors of zero or more replace run_child's own capture, so merged.out stays empty and
    // the text has to be drained from `both`.
    options.stdout_fd = options.stderr_fd = both[1];
    const child_result merged = run_child(options);
    // The parent's write end must be closed before draining: while it is open, read never sees the
    // end of the pipe and drain_fd would block forever.
    close(both[1]);
    result.merged = drain_fd(both[0]);
    result.out = separate.out;
    result.err = separate.err;
    result.status = merged.status == separate.status ? separate.status : -2;
    return result;
}

const std::string tone = "8000\n0 1000 -1000 32767 -32768\n";
// The explicit length is needed because the data holds zero bytes, the first at the very start;
// without it the string would be empty. Ten bytes are two for each of the five samples in `tone`.
const std::string tone_wav_data("\x00\x00\xE8\x03\x18\xFC\xFF\x7F\x00\x80", 10);

TEST(Cli, ConvertsAFile) {
    const temp_dir dir;
    write_file(dir.file("clip.hang"), tone);
    const run_result r = run({"hang2wav", "clip.hang"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "reading `clip.hang`\n5 samples read\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("clip.hang.wav")), header_for(8000, 10) + tone_wav_data);
}

TEST(Cli, WrongArgumentCountGivesUsage) {
    const temp_dir dir;
    write_file(dir.file("clip.hang"), tone);
    // An empty third entry still counts as an argument. The usage line repeats argv[0] as given,
    // which need not be the path of the binary that runs.
    const std::vector<std::vector<std::string>> argvs = {
        {"./my-conv"},
        {"./my-conv", "clip.hang", "clip.hang"},
        {"./my-conv", "clip.hang", ""},
    };
    for (const auto& argv : argvs) {
        const run_result r = run(argv, dir.path);
        EXPECT_EQ(r.status, 1) << argv.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Hasznalat: ./my-conv [input.hang]\n");
    }
    // The input exists, so a run that wrongly accepted its first argument would leave this file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("clip.hang.wav")));
}

struct failure_case {
    const char* name;
    std::string argument;
    std::string error_line;
    int status;
};

TEST(Cli, EarlyEndsWriteTheReadingLineThenOneErrorLine) {
    const temp_dir dir;
    write_file(dir.file("empty.hang"), "");
    write_file(dir.file("blank.hang"), " \n\t\r\n");
    write_file(dir.file("bare-rate.hang"), "8000");
    write_file(dir.file("word.hang"), "rate\n1 2\n");
    std::filesystem::create_directory(dir.file("folder.hang"));
    // Status 2 is for a name that does not exist, 3 for input without a usable rate line, and 4
    // for a directory, which POSIX lets a program open for reading but not read.
    const failure_case cases[] = {
        {"missing", "missing.hang", "nem letezik: `missing.hang`", 2},
        {"empty argument", "", "nem letezik: ``", 2},
        {"empty file", "empty.hang", "ures file!", 3},
        {"white space only", "blank.hang", "ures file!", 3},
        {"rate without a line end", "bare-rate.hang", "ures file!", 3},
        {"word as rate", "word.hang", "ures file!", 3},
        {"directory", "folder.hang", "olvasasi hiba: `folder.hang`", 4},
    };
    for (const failure_case& c : cases) {
        const run_result r = run({"hang2wav", c.argument}, dir.path);
        const std::string reading = "reading `" + c.argument + "`\n";
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, reading) << c.name;
        EXPECT_EQ(r.err, c.error_line + "\n") << c.name;
        // Fails if the reading line is still sitting in a buffer when the error line goes out,
        // which the separate streams cannot show.
        EXPECT_EQ(r.merged, reading + c.error_line + "\n") << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.argument + ".wav"))) << c.name;
    }
}

TEST(Cli, RateOnlyGivesAHeaderOnlyFile) {
    const temp_dir dir;
    write_file(dir.file("rate"), "22050\n");
    const run_result r = run({"hang2wav", "rate"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.merged, "reading `rate`\n0 samples read\n");
    // The output name is the whole input name plus .wav, even without an extension. The second
    // argument counts data bytes, so no samples gives 0.
    EXPECT_EQ(read_file(dir.file("rate.wav")), header_for(22050, 0));
}

TEST(Cli, SamplesRunningIntoAWordAreKept) {
    const temp_dir dir;
    // Reading stops at `oops`, so 5 and 6 are dropped although they are numbers. The three samples
    // before it make 6 data bytes, the first 6 of tone_wav_data.
    write_file(dir.file("partial.txt"), "8000\n0 1000\n-1000 oops 5 6\n");
    // Runs from the default folder `/`, so the full path must be used for the input, the console
    // line and the output.
    const run_result r = run({"hang2wav", dir.file("partial.txt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "reading `" + dir.file("partial.txt") + "`\n3 samples read\n");
    EXPECT_EQ(read_file(dir.file("partial.txt.wav")),
              header_for(8000, 6) + tone_wav_data.substr(0, 6));
}

TEST(Cli, PathWithSpacesStaysOneArgument) {
    const temp_dir dir;
    write_file(dir.file("my clip.hang"), tone);
    const run_result r = run({"hang2wav", "my clip.hang"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "reading `my clip.hang`\n5 samples read\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("my clip.hang.wav")));
    EXPECT_EQ(run({"hang2wav", "my", "clip.hang"}, dir.path).status, 1);
}

TEST(Cli, UnwritableOutputIsReported) {
    const temp_dir dir;
    write_file(dir.file("a.hang"), tone);
    write_file(dir.file("b.hang"), tone);
    // Two different failures share one status: a directory cannot be opened for writing, while
    // /dev/full opens but refuses the bytes written to it.
    std::filesystem::create_directory(dir.file("a.hang.wav"));
    std::filesystem::create_symlink("/dev/full", dir.file("b.hang.wav"));
    for (const std::string name : {"a.hang", "b.hang"}) {
        const run_result r = run({"hang2wav", name}, dir.path);
        EXPECT_EQ(r.status, 6) << name;
        // The sample count is still printed, since the input was read in full before the output
        // failed.
        EXPECT_EQ(r.out, "reading `" + name + "`\n5 samples read\n");
        EXPECT_EQ(r.err, "nem irhato: `" + name + ".wav`\n");
        EXPECT_EQ(r.merged, r.out + r.err);
    }
}

} // namespace
