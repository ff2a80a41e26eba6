#pragma once

// What differs between operating systems, behind one interface: the POSIX
// systems in platform_posix.cpp, Windows in platform_windows.cpp. Everything
// else in src/ is portable C++.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- start-up and console ----

// The program's arguments, its name first, as byte strings. On POSIX these
// are `argv` as the system delivers it. On Windows `argc` and `argv` are not
// used: the wide command line is split as the C runtime does, each unquoted
// argument holding * or ? is replaced by the names it matches (kept as
// written when it matches none), and every argument is converted to UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv);

// Writes `pieces` and a line end to the console stream `stream`, then flushes
// it. The line end goes through the stream's text mode (CR LF on Windows). On
// Windows a console window gets the UTF-8 pieces as its own characters.
void write_console_line(std::FILE* stream, std::initializer_list<std::string_view> pieces);

// ---- files ----

// Opens `path` for reading its bytes as they are (binary mode, so that no
// byte ends the file early and no line end is changed); null when it cannot
// be opened. On POSIX `path` goes to the file system unchanged; on Windows it
// is UTF-8, opened by its UTF-16 name. A directory cannot be opened there.
std::FILE* open_input_file(const std::string& path);

// The size of the open file when it is a regular file with one; nothing for
// pipes, devices and files whose size is unknown.
std::optional<std::uintmax_t> regular_file_size(std::FILE* file);

// Creates `path`, or truncates it, for writing in binary mode; null when it
// cannot. Paths as for open_input_file.
std::FILE* open_output_file(const std::string& path);

// Asks for large pages for the memory at `begin` (a hint; may do nothing),
// which cuts the cost of first touching it.
void advise_large_pages(void* begin, std::size_t bytes);

// Failed writes are results, not reasons to die: a console pipe closed by its
// reader changes nothing, and an output file over the size limit is reported
// as not writable. Call once at start-up.
void ignore_write_signals();
