// SPDX-License-Identifier: MIT
#pragma once

// What src/scan_avx512.cpp includes in place of <immintrin.h> when the tests
// build it a second time (HANG2WAV_AVX512_EMULATED, tests/support/CMakeLists.txt):
// the intrinsics' names and types for the emulation of avx512_emulation.h,
// the loop's functions compiled for the build's baseline processor, and its
// scan named scan_samples_avx512_emulated, the test loop avx512_emulated
// (declared in loop_list.h). The same code, then, runs on any
// processor; the names are the reserved ones the intrinsics have, which is
// why only that one file of the tests includes this.

#include "avx512_emulation.h"
#include "loop_list.h"
#include "scan.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using __m512i = avx512_emulation::m512i;
using __mmask32 = avx512_emulation::mmask32;
using __mmask64 = avx512_emulation::mmask64;

using avx512_emulation::_mm512_add_epi16;
using avx512_emulation::_mm512_add_epi8;
using avx512_emulation::_mm512_and_si512;
using avx512_emulation::_mm512_cmpeq_epi8_mask;
using avx512_emulation::_mm512_cmplt_epu8_mask;
using avx512_emulation::_mm512_load_si512;
using avx512_emulation::_mm512_loadu_si512;
using avx512_emulation::_mm512_maddubs_epi16;
using avx512_emulation::_mm512_mask_blend_epi16;
using avx512_emulation::_mm512_mask_sub_epi16;
using avx512_emulation::_mm512_maskz_add_epi8;
using avx512_emulation::_mm512_maskz_compress_epi8;
using avx512_emulation::_mm512_maskz_permutex2var_epi8;
using avx512_emulation::_mm512_maskz_permutexvar_epi8;
using avx512_emulation::_mm512_mullo_epi16;
using avx512_emulation::_mm512_permutexvar_epi8;
using avx512_emulation::_mm512_set1_epi16;
using avx512_emulation::_mm512_set1_epi8;
using avx512_emulation::_mm512_setzero_si512;
using avx512_emulation::_mm512_storeu_si512;
using avx512_emulation::_mm512_sub_epi8;
using avx512_emulation::_mm512_subs_epu16;
using avx512_emulation::_mm512_ternarylogic_epi64;
using avx512_emulation::_mm512_test_epi16_mask;
using avx512_emulation::_mm512_test_epi8_mask;
using avx512_emulation::_pdep_u64;
using avx512_emulation::_pext_u64;

#define HANG2WAV_AVX512
#define scan_samples_avx512 scan_samples_avx512_unchecked
scan_result scan_samples_avx512_unchecked(const char* next, const char* limit, std::int16_t* out,
                                          std::size_t room);

// The emulated loop's scan checks each result it gives the reader: a result
// from which the reader would not get on (a read that begins before the
// call's `next` or past its `limit`, more samples than room, or a stop for
// input or room that took nothing where a whole step fitted) ends the
// process with what it was, so that a fault planted in the loop fails the
// test that runs it, named by the test framework, instead of leaving the
// reader in a loop that never ends.
scan_result scan_samples_avx512_emulated(const char* next, const char* limit, std::int16_t* out,
                                         std::size_t room) {
    const scan_result r = scan_samples_avx512_unchecked(next, limit, out, room);
    const bool ends_waiting = r.stop == scan_stop::need_input || r.stop == scan_stop::need_room;
    const bool step_fitted =
        static_cast<std::size_t>(limit - next) >= scan_block_size && room >= scan_block_samples;
    const char* broken = r.next < next      ? "the next read begins before the scan's start"
                         : r.next > limit   ? "the next read begins past the limit"
                         : r.written > room ? "more samples stored than there was room for"
                         : ends_waiting && step_fitted && r.next == next && r.written == 0
                             ? "the scan stopped for input or room without taking anything"
                             : nullptr;
    if (broken != nullptr) {
        std::fprintf(stderr,
                     "avx512_emulated: %s (scan of %td bytes with room for %zu: next at %td, "
                     "%zu samples, stop %d)\n",
                     broken, limit - next, room, r.next - next, r.written,
                     static_cast<int>(r.stop));
        std::abort();
    }
    return r;
}
