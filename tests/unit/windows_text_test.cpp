// SPDX-License-Identifier: MIT
// The conversions between the UTF-16 text Windows hands the program and the
// UTF-8 byte strings it uses, and the splitting of the Windows command line.
// Plain C++, so every build runs them.

#include "windows_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each pair must hold in both directions, so only text that survives the trip belongs here.
// Malformed bytes, which decode to U+FFFD and cannot come back, have their own one-way table.
struct text_case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

const text_case text_cases[] = {
    {"empty", u"", ""},
    {"ASCII", u"clip 1.hang", "clip 1.hang"},
    {"two-byte letter", u"z\u00F6ld.hang", "z\xC3\xB6ld.hang"},
    {"three-byte letters", u"\u97F3\u697D.hang", "\xE9\x9F\xB3\xE6\xA5\xBD.hang"},
    {"surrogate pair", u"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
    {"last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"lone high surrogate", std::u16string(1, char16_t{0xD83C}) + u"a",
     "\xED\xA0\xBC"
     "a"},
    {"lone low surrogate", std::u16string(1, char16_t{0xDFB5}), "\xED\xBE\xB5"},
    {"low before high", std::u16string{char16_t{0xDFB5}, char16_t{0xD83C}},
     "\xED\xBE\xB5\xED\xA0\xBC"},
};

// Every UTF-16 string, even one Windows allows only in file names, has one
// UTF-8 form and comes back from it unchanged.
TEST(WindowsText, Utf16AndUtf8RoundTrip) {
    for (const text_case& c : text_cases) {
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.name;
        // Compared inside EXPECT_TRUE, so a failure shows the case name but not the two strings.
        EXPECT_TRUE(utf8_to_utf16(c.utf8) == c.utf16) << c.name;
    }
}

// Each rejected byte yields its own U+FFFD, not one per broken sequence: E6 A5 at the end gives
// two, F4 90 80 80 gives four. A valid byte after a cut sequence is kept, as the z shows.
TEST(WindowsText, InvalidUtf8BecomesReplacementCharacters) {
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"above the last code point", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short at the end", "\xE6\xA5", u"\uFFFD\uFFFD"},
        {"cut short by a letter", "\xE6\xA5z", u"\uFFFD\uFFFDz"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(utf8_to_utf16(c.utf8) == c.utf16) << c.name;
    }
}

struct split_case {
    const char* name;
    std::string command_line;
    std::vector<std::string> arguments;
    // Runs parallel to arguments. An argument counts as quoted even if quotes enclose only part of
    // it, as in my" "clip, but not for an escaped quote, and the program name stays false even in
    // quotes.
    std::vector<bool> quoted;
};

// In the program name backslashes are literal and quotes just group. Later, backslashes matter
// only before a quote: each pair gives one, and an odd one left over makes the quote literal, so
// a\\\"b becomes a\"b. A doubled quote inside quotes gives one quote without ending the quoted
// part, which is why c is still split off.
TEST(WindowsCommandLine, SplitsAsTheCRuntimeDoes) {
    const split_case cases[] = {
        {"empty", "", {}, {}},
        {"program only", "hang2wav", {"hang2wav"}, {false}},
        {"spaces and tabs", "hang2wav  a\t b ", {"hang2wav", "a", "b"}, {false, false, false}},
        {"quoted program with spaces",
         R"("C:\Program Files\hang2wav.exe" clip)",
         {R"(C:\Program Files\hang2wav.exe)", "clip"},
         {false, false}},
        {"program name keeps its backslashes",
         R"(C:\bin\"x y"\h.exe a)",
         {R"(C:\bin\x y\h.exe)", "a"},
         {false, false}},
        {"quoted spaces", R"(p "my clip.hang")", {"p", "my clip.hang"}, {false, true}},
        {"quotes inside an argument", R"(p my" "clip)", {"p", "my clip"}, {false, true}},
        {"empty argument", R"(p "" x)", {"p", "", "x"}, {false, true, false}},
        {"backslashes before a letter", R"(p a\\b\c\)", {"p", R"(a\\b\c\)"}, {false, false}},
        {"escaped quote", R"(p a\"b)", {"p", R"(a"b)"}, {false, false}},
        {"three backslashes and a quote", R"(p a\\\"b)", {"p", R"(a\"b)"}, {false, false}},
        {"two backslashes and a quote", R"(p "a\\" b)", {"p", R"(a\)", "b"}, {false, true, false}},
        {"doubled quote inside quotes",
         R"(p "a""b" c)",
         {"p", R"(a"b)", "c"},
         {false, true, false}},
        {"unclosed quote", R"(p "a b)", {"p", "a b"}, {false, true}},
        {"UTF-8 bytes",
         "p \xE9\x9F\xB3\xE6\xA5\xBD.hang",
         {"p", "\xE9\x9F\xB3\xE6\xA5\xBD.hang"},
         {false, false}},
    };
    for (const split_case& c : cases) {
        const std::vector<command_line_argument> split = split_command_line(c.command_line);
        std::vector<std::string> texts;
        std::vector<bool> quoted;
        for (const command_line_argument& argument : split) {
            texts.push_back(argument.text);
            quoted.push_back(argument.quoted);
        }
        EXPECT_EQ(texts, c.arguments) << c.name;
        EXPECT_EQ(quoted, c.quoted) << c.name;
    }
}

// The quoted flag outweighs the characters, so a quoted * stays literal text.
TEST(WindowsCommandLine, OnlyUnquotedPatternsAreExpanded) {
    EXPECT_TRUE(is_wildcard_pattern({"*.hang", false}));
    EXPECT_TRUE(is_wildcard_pattern({"clip?.hang", false}));
    EXPECT_FALSE(is_wildcard_pattern({"*.hang", true}));
    EXPECT_FALSE(is_wildcard_pattern({"clip.hang", false}));
}

TEST(WindowsCommandLine, PatternFolder) {
    EXPECT_EQ(pattern_folder("*.hang"), "");
    EXPECT_EQ(pattern_folder(R"(a\b\*.hang)"), R"(a\b\)");
    EXPECT_EQ(pattern_folder("a/b*"), "a/");
    EXPECT_EQ(pattern_folder("c:*.hang"), "c:");
    EXPECT_EQ(pattern_folder(R"(c:\x/y*)"), R"(c:\x/)");
}

} // namespace
