// Runs the built hang2wav as a process and checks its console lines, their
// order, its exit status and the file it leaves.

#include "temp_dir.h"
#include "wav_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct run_result {
    std::string out;
    std::string err;
    std::string merged; // both streams through one pipe, in the order written
    int status = -1;
};

std::string drain(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// Starts the binary with exactly `argv` (argv[0] included), its standard
// output on `out_fd` and its standard error on `err_fd`; returns the status.
int spawn_and_wait(const std::vector<std::string>& argv, int out_fd, int err_fd,
                   const std::string& cwd) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, HANG2WAV_BINARY, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Runs twice: once with separate streams, once with both merged.
run_result run(const std::vector<std::string>& argv, const std::string& cwd = "/") {
    run_result result;
    int out[2];
    int err[2];
    int both[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(both) != 0) {
        return result;
    }
    result.status = spawn_and_wait(argv, out[1], err[1], cwd);
    close(out[1]);
    close(err[1]);
    result.out = drain(out[0]);
    result.err = drain(err[0]);
    const int merged_status = spawn_and_wait(argv, both[1], both[1], cwd);
    close(both[1]);
    result.merged = drain(both[0]);
    if (merged_status != result.status) {
        result.status = -2;
    }
    return result;
}

const std::string tone = "8000\n0 1000 -1000 32767 -32768\n";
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
    EXPECT_FALSE(std::filesystem::exists(dir.file("clip.hang.wav")));
}

TEST(Cli, MissingProgramNameGivesUsageWithOurName) {
    for (const auto& argv : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        const run_result r = run(argv);
        EXPECT_EQ(r.status, 1) << argv.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Hasznalat: hang2wav [input.hang]\n");
    }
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
    EXPECT_EQ(read_file(dir.file("rate.wav")), header_for(22050, 0));
}

TEST(Cli, SamplesRunningIntoAWordAreKept) {
    const temp_dir dir;
    write_file(dir.file("partial.txt"), "8000\n0 1000\n-1000 oops 5 6\n");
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
    std::filesystem::create_directory(dir.file("a.hang.wav"));
    std::filesystem::create_symlink("/dev/full", dir.file("b.hang.wav"));
    for (const std::string name : {"a.hang", "b.hang"}) {
        const run_result r = run({"hang2wav", name}, dir.path);
        EXPECT_EQ(r.status, 6) << name;
        EXPECT_EQ(r.out, "reading `" + name + "`\n5 samples read\n");
        EXPECT_EQ(r.err, "nem irhato: `" + name + ".wav`\n");
        EXPECT_EQ(r.merged, r.out + r.err);
    }
}

} // namespace
