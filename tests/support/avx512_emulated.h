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

using __m512i = avx512_emulation::m512i;
using __m256i = avx512_emulation::m256i;
using __mmask16 = avx512_emulation::mmask16;
using __mmask64 = avx512_emulation::mmask64;

using avx512_emulation::_mm256_storeu_si256;
using avx512_emulation::_mm512_add_epi32;
using avx512_emulation::_mm512_add_epi8;
using avx512_emulation::_mm512_cmpeq_epi8_mask;
using avx512_emulation::_mm512_cmpge_epi8_mask;
using avx512_emulation::_mm512_cmplt_epu8_mask;
using avx512_emulation::_mm512_cvtepi32_epi16;
using avx512_emulation::_mm512_load_si512;
using avx512_emulation::_mm512_loadu_si512;
using avx512_emulation::_mm512_madd_epi16;
using avx512_emulation::_mm512_maddubs_epi16;
using avx512_emulation::_mm512_mask_blend_epi32;
using avx512_emulation::_mm512_mask_cmpgt_epu32_mask;
using avx512_emulation::_mm512_mask_sub_epi32;
using avx512_emulation::_mm512_maskz_compress_epi8;
using avx512_emulation::_mm512_maskz_permutexvar_epi8;
using avx512_emulation::_mm512_permutexvar_epi8;
using avx512_emulation::_mm512_set1_epi16;
using avx512_emulation::_mm512_set1_epi32;
using avx512_emulation::_mm512_set1_epi8;
using avx512_emulation::_mm512_setzero_si512;
using avx512_emulation::_mm512_sub_epi8;
using avx512_emulation::_pdep_u64;
using avx512_emulation::_pext_u64;

#define HANG2WAV_AVX512
#define scan_samples_avx512 scan_samples_avx512_emulated
