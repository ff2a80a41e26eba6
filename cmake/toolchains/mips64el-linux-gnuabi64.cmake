# SPDX-License-Identifier: MIT
# Cross build for Debian mips64el: 64-bit little-endian MIPS, n64 ABI; tests
# run under qemu user mode.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(mips64el-linux-gnuabi64 mips64el mips64el)
