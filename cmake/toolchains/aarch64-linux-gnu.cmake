# SPDX-License-Identifier: MIT
# Cross build for Debian arm64: 64-bit ARM (AArch64); tests run under qemu user
# mode.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(aarch64-linux-gnu aarch64 arm64)
