# SPDX-License-Identifier: MIT
# Cross build for Debian i386: 32-bit x86. An x86-64 Linux kernel runs i386
# programs itself, so no processor is emulated: the tests start each program
# through the cross toolchain's dynamic loader, which finds the i386 libraries
# in /usr/i686-linux-gnu. Unlike qemu user mode (where a test process that
# forks can leave its child spinning), the program then runs as it would on an
# i386 system, and a resource limit such as RLIMIT_AS applies to it.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(i686-linux-gnu i686 i386 /usr/i686-linux-gnu/lib/ld-linux.so.2
                       --library-path /usr/i686-linux-gnu/lib)
# How the loader sets the program's argv[0] (qemu's is -0), and that the
# program's own limits reach it.
set(HANG2WAV_EMULATOR_ARGV0_OPTION --argv0)
set(HANG2WAV_EMULATOR_KEEPS_LIMITS ON)
