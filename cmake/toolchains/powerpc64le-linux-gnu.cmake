# SPDX-License-Identifier: MIT
# Cross build for Debian ppc64el: 64-bit little-endian POWER; tests run under
# qemu user mode.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(powerpc64le-linux-gnu ppc64le ppc64el)
