// SPDX-License-Identifier: MIT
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

// Asks for large pages for the memory at `begin` (a hint; may do nothing),
// which cuts the cost of first touching it.
void advise_large_pages(void* begin, std::size_t bytes);

// Failed writes are results, not reasons to die: a console pipe closed by its
// reader changes nothing, and an output file over the size limit is reported
// as not writable. Call once at start-up.
void ignore_write_signals();

// An interrupt (SIGINT, SIGTERM or SIGHUP; on Windows Ctrl-C, Ctrl-Break or
// the console closing) ends the run as it would anyway, but first removes an
// output file that this run created and is still writing, as
// remove_interrupted_output does. On POSIX the process then dies by the same
// signal, so that its caller sees which one; a signal that was ignored when
// the program started stays ignored. Call once at start-up.
void remove_output_on_interrupt();

// ---- The output file -------------------------------------------------------
//
// The WAVE file is written in place: opened without being truncated, its
// final size reserved before the first byte changes, then written from the
// start and cut to its size. A run that cannot write it leaves a file that
// was there before in place and removes one that it created itself.
//
// From its creation until it is closed or discarded, a file that this run
// created is the one an interrupt removes. Only one output file is written
// at a time.

struct output_file {
    std::intptr_t handle = -1; // the descriptor, or the Windows handle
    std::string path;          // the file opened: the path, or the missing target of a link there
    bool created = false;      // this run created it, so a failed run removes it
    bool regular = false;      // a regular file, which can be reserved and cut to size
    std::uint64_t device = 0;  // with `inode`, which file `path` named when it was opened
    std::uint64_t inode = 0;
};

enum class reservation {
    reserved,    // the space is there; the size and the content are unchanged
    unsupported, // not this kind of file or this file system: the writes may still succeed
    no_space,    // the disk, the quota or the file size limit leaves no room for it, or
                 // the file system failed otherwise: writes would fail too
};

// Opens `path` for writing at its start without truncating it, creating it
// when it does not exist. False when it cannot be opened; nothing was created.
bool open_output_file(const std::string& path, output_file& file);

// Reserves space for `size` bytes from the start of the file, without
// changing its size or its content.
reservation reserve_output_space(output_file& file, std::uint64_t size);

// Writes all `size` bytes at the current position, which moves past them.
bool write_output(output_file& file, const void* bytes, std::size_t size);

// Writes all `first_size` bytes at `first` and then all `second_size` bytes at
// `second` in the same way; in one gathered write where the system has one.
bool write_output_pair(output_file& file, const void* first, std::size_t first_size,
                       const void* second, std::size_t second_size);

// Cuts a regular file to `size` bytes; other kinds of file are left as they are.
bool cut_output_to_size(output_file& file, std::uint64_t size);

// Closes the file; false when the system reports that the close failed, which
// leaves it closed all the same.
bool close_output_file(output_file& file);

// After a failure: closes the file if it is still open and removes it if this
// run created it and it is still the file at its path. Anything else stays.
void discard_output_file(output_file& file);

// What an interrupt does to the output file: removes the file that this run
// created and has not yet closed or discarded, if it is still the file at
// its path (on Windows it goes once its handles are closed); anything else
// stays. Async-signal-safe on POSIX.
void remove_interrupted_output();
