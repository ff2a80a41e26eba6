#pragma once

// What differs between operating systems, behind one interface: the POSIX
// systems in platform_posix.cpp, Windows in platform_windows.cpp. Everything
// else in src/ is portable C++.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// Opens `path`, a byte string handed to the file system unchanged, for
// reading; null when it cannot be opened.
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
