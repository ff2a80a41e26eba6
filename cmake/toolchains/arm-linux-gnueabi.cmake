# SPDX-License-Identifier: MIT
# Cross build for Debian armel: 32-bit ARM (ARMv5TE and up), software
# floating point; tests run under qemu user mode.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(arm-linux-gnueabi arm armel)
