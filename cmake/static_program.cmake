# SPDX-License-Identifier: MIT
# The static program: on Linux, hang2wav_static is the release program's
# sources, compiled with the same compiler and flags (hardening.cmake and
# reproducible.cmake give it theirs) and linked with the C and C++ libraries'
# archives, so that it runs on any Linux kernel of its processor whatever C
# library the system has, or none. The program uses no name service, no
# locale and no dynamic loading, which a static glibc could not serve. It is
# a position-independent executable (-static-pie) where the C library has
# the start-up code for one (rcrt1.o: x86-64, i386, arm64 in Debian), else a
# plain static one (-static); both keep RELRO, and the PIE BIND_NOW (a plain
# static program has no dynamic section). The static program archive and
# the .rpm carry it (static_packages.cmake); the console and fault tests run
# against it too (tests/CMakeLists.txt).
# Not made outside Linux, nor in a sanitizer or fuzz build.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR HANG2WAV_SANITIZE OR HANG2WAV_FUZZ)
  return()
endif()
include(CheckLinkerFlag)
check_linker_flag(CXX -static-pie HANG2WAV_HAVE_STATIC_PIE)
# The code is compiled for a PIE (-fPIE) with the hardening (hardening.cmake).
if(HANG2WAV_HAVE_STATIC_PIE AND HANG2WAV_HARDENING)
  set(static_link_option -static-pie)
else()
  set(static_link_option -static)
endif()
add_executable(hang2wav_static src/main.cpp)
target_link_libraries(hang2wav_static PRIVATE hang2wav_core)
target_link_options(hang2wav_static PRIVATE ${static_link_option})
# Its one source is hang2wav's, which clang-tidy checks there (the clang preset).
set_target_properties(hang2wav_static PROPERTIES CXX_CLANG_TIDY "")
