# SPDX-License-Identifier: MIT
# The static program: on Linux, hang2wav_static is the release program's
# sources, compiled with the same compiler and flags (hardening.cmake and
# reproducible.cmake give it theirs) and linked with the C and C++ libraries'
# archives, so that it runs on any Linux kernel of its processor whatever C
# library the system has, or none. The program uses no name service, no
# locale and no dynamic loading, which a static glibc could not serve. It is
# a position-independent executable (-static-pie) where the C library has
# the start-up code for one (rcrt1.o: x86-64, i386, arm64 in Debian), else a
# plain static one (-static); both keep RELRO and BIND_NOW. The static
# program archive and the .rpm carry it (packaging.cmake).
# HANG2WAV_STATIC links the program itself so instead, and then every test
# runs against the static program (the preset `static`).
# Sets HANG2WAV_STATIC_TARGET to the target of the static program, or to ""
# where there is none: not Linux, or a sanitizer or fuzz build.
option(HANG2WAV_STATIC "Link the program itself statically, as the static program archive's" OFF)
set(HANG2WAV_STATIC_TARGET "")
set(HANG2WAV_EXTRA_PROGRAMS "") # the programs besides hang2wav that get its compiler and linker flags
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR HANG2WAV_SANITIZE OR HANG2WAV_FUZZ)
  if(HANG2WAV_STATIC)
    message(FATAL_ERROR "HANG2WAV_STATIC needs a Linux build without sanitizers")
  endif()
  return()
endif()
include(CheckLinkerFlag)
check_linker_flag(CXX -static-pie HANG2WAV_HAVE_STATIC_PIE)
# The code is compiled for a PIE (-fPIE) with the hardening (hardening.cmake, ON by default).
if(HANG2WAV_HAVE_STATIC_PIE AND (HANG2WAV_HARDENING OR NOT DEFINED HANG2WAV_HARDENING))
  set(static_link_option -static-pie)
else()
  set(static_link_option -static)
endif()
if(HANG2WAV_STATIC)
  set(HANG2WAV_STATIC_TARGET hang2wav)
else()
  add_executable(hang2wav_static src/main.cpp)
  target_link_libraries(hang2wav_static PRIVATE hang2wav_core)
  # Its one source is hang2wav's, which clang-tidy checks there (the clang preset).
  set_target_properties(hang2wav_static PROPERTIES CXX_CLANG_TIDY "")
  set(HANG2WAV_STATIC_TARGET hang2wav_static)
endif()
target_link_options(${HANG2WAV_STATIC_TARGET} PRIVATE ${static_link_option})
if(TARGET hang2wav_static)
  set(HANG2WAV_EXTRA_PROGRAMS hang2wav_static)
endif()
