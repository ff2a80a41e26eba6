// SPDX-License-Identifier: MIT
#pragma once

// Runs the real sample reader the way the program does (read_sample_rate,
// then read_samples into a fresh clip) over bytes in memory, a file or an
// open stdio source, on a chosen scan loop, and gives its outcome in the
// form the reference reader gives its own.

#include "loop_list.h"
#include "reference_reader.h"
#include "sample_reader.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Runs the real reader over `bytes` in memory, with a read buffer of
// `buffer_size` bytes, reading the samples by `loop` and storing at most
// `storage_limit` of them.
reading_outcome read_with_stream(std::string_view bytes, std::size_t buffer_size,
                                 const tested_loop& loop = scan_loop::automatic,
                                 std::size_t storage_limit = max_wav_samples);

// Runs the real reader over the file at `path`, as the program opens it; a
// regular file also has its samples reserved from its size.
reading_outcome read_with_file(const std::string& path,
                               std::size_t buffer_size = default_read_buffer_size,
                               const tested_loop& loop = scan_loop::automatic,
                               std::size_t storage_limit = max_wav_samples);

// Runs the real reader over an open stdio source, which it then owns.
reading_outcome read_with_source(std::FILE* file, std::size_t buffer_size,
                                 const tested_loop& loop = scan_loop::automatic);

// The loop the real reader reads with when asked for `loop`, from
// input_stream::loop_used after reading a few samples: a test build where
// the reader read with that very row.
tested_loop loop_used_for(const tested_loop& loop);
