// SPDX-License-Identifier: MIT
#pragma once

// The text Windows hands a program: UTF-16 strings and one unsplit command
// line. platform_windows.cpp turns them into the UTF-8 byte strings the rest
// of the program uses, and back for the file system and the console. This is
// plain C++ without system calls, so that every build compiles and tests it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One code point, or one unpaired surrogate, taken from the front of UTF-8
// text. A byte that starts no valid sequence decodes as U+FFFD, one byte long.
struct decoded_code_point {
    char32_t value;
    std::size_t length; // bytes used, at least 1
};

// Decodes the front of `text`, which must not be empty. Three-byte forms of
// surrogates are accepted, so that utf16_to_utf8 round-trips every string.
decoded_code_point decode_utf8(std::string_view text);

// Appends `value` (a code point or a surrogate) as one or two UTF-16 units;
// returns how many.
std::size_t append_utf16(char32_t value, char16_t* out);

// UTF-16 as UTF-8. An unpaired surrogate, which Windows allows in file names,
// becomes its own three-byte form (as in WTF-8), so no name is lost.
std::string utf16_to_utf8(std::u16string_view text);

// The inverse of utf16_to_utf8; invalid bytes become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

struct command_line_argument {
    std::string text;
    bool quoted = false; // some part stood in double quotes: no wildcard expansion
};

// Splits a command line as the Microsoft C runtime does before main: the
// program name up to the first space or tab outside double quotes, with the
// quotes dropped; then arguments separated by spaces and tabs, where double
// quotes group, "" inside quotes is a literal quote, and backslashes are
// literal except before a quote (2n backslashes and a quote: n backslashes
// and a grouping quote; 2n+1: n backslashes and a literal quote).
std::vector<command_line_argument> split_command_line(std::string_view command_line);

// Whether the C runtime's start-up would expand `argument`: it holds * or ?
// and no part of it was quoted.
bool is_wildcard_pattern(const command_line_argument& argument);

// The folder part of a pattern, up to and including its last \, / or :,
// which the start-up puts in front of every name the pattern matches.
std::string_view pattern_folder(std::string_view pattern);
