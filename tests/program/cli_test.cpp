// SPDX-License-Identifier: MIT
// Runs the built hang2wav as a process and checks its console lines, their
// order, its exit status and the file it leaves.

#include "child_process.h"
#include "temp_dir.h"
#include "test_names.h"
#include "test_platform.h"
#include "tone.h"
#include "wav_oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

struct run_result {
    std::string out;
    std::string err;
    std::string merged; // both streams through one pipe, in the order written
    int status = -1;
    std::string out_bytes; // standard output as it came, line ends unchanged
};

// Console bytes with each of this platform's line ends (CR LF on Windows)
// shown as \n; a line feed without its CR stays visible, so that every
// comparison fails on it.
std::string as_lines(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes.compare(i, console_line_end.size(), console_line_end) == 0) {
            text += '\n';
            i += console_line_end.size() - 1;
        } else {
            text += bytes[i] == '\n' ? "<LF without CR>" : std::string(1, bytes[i]);
        }
    }
    return text;
}

// Runs twice: once with separate streams, once with both through one pipe.
run_result run(const std::vector<std::string>& argv, const std::filesystem::path& cwd = "/",
               bool quote_every_argument = false) {
    child_options options;
    options.argv = argv;
    options.cwd = cwd;
#if defined(_WIN32)
    options.quote_every_argument = quote_every_argument;
#else
    (void)quote_every_argument; // the arguments reach the program as they are: nothing to quote
#endif
    const child_result separate = run_child(options);
    options.merge_output = true;
    const child_result merged = run_child(options);
    run_result result;
    result.out = as_lines(separate.out);
    result.err = as_lines(separate.err);
    result.merged = as_lines(merged.out);
    result.out_bytes = separate.out;
    result.status = merged.status == separate.status ? separate.status : -2;
    return result;
}

const std::string tone_wav_data("\x00\x00\xE8\x03\x18\xFC\xFF\x7F\x00\x80", 10);

struct conversion_case {
    const char* name;
    std::string file; // the input, in the test's folder
    std::string input;
    std::size_t samples;
    std::string wav;            // what the output must hold
    bool absolute_path = false; // named by its full path, not from the test's folder
};

using table_rows::PrintTo;

const std::string non_ascii_name = "\xE9\x9F\xB3\xE6\xA5\xBD.hang";

// The input is read as bytes: 0x1A (which ends a file read in text mode on
// Windows) is an ordinary byte that ends the samples, and CR LF stays two
// bytes. A path arrives as the bytes of its UTF-8 name on every platform
// (from the wide command line on Windows), names the input and the output,
// and the console lines carry those bytes.
const conversion_case conversion_cases[] = {
    {"tone", "clip.hang", tone, 5, header_for(8000, 10) + tone_wav_data},
    {"rate only", "rate", "22050\n", 0, header_for(22050, 0)},
    {"samples running into a word", "partial.txt", "8000\n0 1000\n-1000 oops 5 6\n", 3,
     header_for(8000, 6) + tone_wav_data.substr(0, 6), true},
    {"path with spaces", "my clip.hang", tone, 5, header_for(8000, 10) + tone_wav_data},
    {"0x1A after the rate", "rate-then-1a.hang", "8000\x1A 1 2\n", 0, header_for(8000, 0)},
    {"0x1A after CR LF samples", "samples-then-1a.hang", "8000\r\n1\r\n2\x1A 3\r\n", 2,
     header_for(8000, 4) + std::string("\x01\x00\x02\x00", 4)},
    {"non-ASCII name", non_ascii_name, tone, 5, header_for(8000, 10) + tone_wav_data},
    {"accented name", "z\xC3\xB6ld.hang", tone, 5, header_for(8000, 10) + tone_wav_data},
};

class Conversion : public testing::TestWithParam<conversion_case> {};

TEST_P(Conversion, WritesTheFileAndTheTwoLines) {
    const conversion_case& c = GetParam();
    const temp_dir dir;
    write_file(dir.file(c.file), c.input);
    const std::string argument = c.absolute_path ? dir.file(c.file) : c.file;
    const run_result r = run({"hang2wav", argument}, dir.path);
    const std::string lines = "reading `" + argument + "`" + std::string(console_line_end) +
                              std::to_string(c.samples) + " samples read" +
                              std::string(console_line_end);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out_bytes, lines);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.merged, r.out);
    EXPECT_EQ(read_file(dir.file(c.file + ".wav")), c.wav);
}

INSTANTIATE_TEST_SUITE_P(Cli, Conversion, testing::ValuesIn(conversion_cases),
                         case_name<testing::TestParamInfo<conversion_case>>);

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
        // Windows cannot open a directory as a file; POSIX opens it, and the
        // first read fails.
        on_windows ? failure_case{"directory", "folder.hang", "nem letezik: `folder.hang`", 2}
                   : failure_case{"directory", "folder.hang", "olvasasi hiba: `folder.hang`", 4},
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

// The path with spaces that the conversions take as one argument is two
// when it comes as two.
TEST(Cli, PathWithSpacesInTwoArgumentsGivesUsage) {
    const temp_dir dir;
    write_file(dir.file("my clip.hang"), tone);
    const run_result r = run({"hang2wav", "my", "clip.hang"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.merged, "Hasznalat: hang2wav [input.hang]\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("my clip.hang.wav")));
}

// On Windows the runner quotes these, and backslashes before the closing
// quote must come back as they were.
TEST(Cli, PathWithFolderSeparatorsAndSpacesArrivesUnchanged) {
    const std::string separator = on_windows ? "\\" : "/";
    const temp_dir dir;
    std::filesystem::create_directory(dir.path / "my folder");
    write_file(dir.file("my folder/a clip"), tone);
    const std::string path = "my folder" + separator + "a clip";
    const run_result r = run({"hang2wav", path}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "reading `" + path + "`\n5 samples read\n");
    EXPECT_TRUE(std::filesystem::exists(dir.path / "my folder" / "a clip.wav"));
    const std::string folder = "my folder" + separator;
    EXPECT_EQ(run({"hang2wav", folder}, dir.path).merged,
              on_windows ? "reading `" + folder + "`\nnem letezik: `" + folder + "`\n"
                         : "reading `" + folder + "`\nolvasasi hiba: `" + folder + "`\n");
}

struct unwritable_case {
    const char* name;
    void (*make_output)(const std::filesystem::path&); // puts something in the output's way
};

const unwritable_case unwritable_cases[] = {
    {"directory", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); }},
#if !defined(_WIN32) // Windows has no /dev/full, and symbolic links need a privilege there
    {"full device",
     [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/full", at); }},
#endif
};

class UnwritableOutput : public testing::TestWithParam<unwritable_case> {};

TEST_P(UnwritableOutput, IsReported) {
    const temp_dir dir;
    write_file(dir.file("clip.hang"), tone);
    GetParam().make_output(dir.path / "clip.hang.wav");
    const run_result r = run({"hang2wav", "clip.hang"}, dir.path);
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, "reading `clip.hang`\n5 samples read\n");
    EXPECT_EQ(r.err, "nem irhato: `clip.hang.wav`\n");
    EXPECT_EQ(r.merged, r.out + r.err);
}

INSTANTIATE_TEST_SUITE_P(Cli, UnwritableOutput, testing::ValuesIn(unwritable_cases),
                         case_name<testing::TestParamInfo<unwritable_case>>);

// A missing non-ASCII name is named in the error line by its UTF-8 bytes.
TEST(Cli, MissingNonAsciiNamesAreNamedAsGiven) {
    const temp_dir dir;
    for (const std::string& name : {non_ascii_name, std::string("z\xC3\xB6ld.hang")}) {
        const run_result r = run({"hang2wav", "missing-" + name}, dir.path);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.err, "nem letezik: `missing-" + name + "`\n");
    }
}

struct wildcard_case {
    const char* name;
    std::vector<std::string> files;
    std::string argument;
    bool quoted; // on the Windows command line
    // What Windows gives, whose start-up expands the pattern (on POSIX the
    // shell does, and the program takes the pattern as a file name).
    std::string windows_merged;
    int windows_status;
};

// The program itself splits, unquotes and expands nothing: on POSIX every
// pattern is a name that does not exist.
TEST(Cli, WildcardPatterns) {
    const wildcard_case cases[] = {
        {"one match",
         {"a.hang", "a.txt"},
         "*.hang",
         false,
         "reading `a.hang`\n5 samples read\n",
         0},
        {"two matches",
         {"a.hang", "b.hang"},
         "*.hang",
         false,
         "Hasznalat: hang2wav [input.hang]\n",
         1},
        {"question mark",
         {"a1.hang", "a22.hang"},
         "a?.hang",
         false,
         "reading `a1.hang`\n5 samples read\n",
         0},
        {"no match", {"a.txt"}, "*.hang", false, "reading `*.hang`\nnem letezik: `*.hang`\n", 2},
        {"non-ASCII",
         {"\xE9\x9F\xB3\xE6\xA5\xBD.hang"},
         "\xE9\x9F\xB3*.hang",
         false,
         "reading `\xE9\x9F\xB3\xE6\xA5\xBD.hang`\n5 samples read\n",
         0},
        {"in a folder",
         {"sub/a.hang"},
         "sub/*.hang",
         false,
         "reading `sub/a.hang`\n5 samples read\n",
         0},
        {"quoted", {"a.hang"}, "*.hang", true, "reading `*.hang`\nnem letezik: `*.hang`\n", 2},
    };
    for (const wildcard_case& c : cases) {
        const temp_dir dir;
        std::filesystem::create_directory(dir.path / "sub");
        for (const std::string& file : c.files) {
            write_file(dir.file(file), tone);
        }
        const run_result r = run({"hang2wav", c.argument}, dir.path, c.quoted);
        if (on_windows) {
            EXPECT_EQ(r.merged, c.windows_merged) << c.name;
            EXPECT_EQ(r.status, c.windows_status) << c.name;
        } else {
            EXPECT_EQ(r.merged, "reading `" + c.argument + "`\nnem letezik: `" + c.argument + "`\n")
                << c.name;
            EXPECT_EQ(r.status, 2) << c.name;
        }
    }
}

} // namespace
