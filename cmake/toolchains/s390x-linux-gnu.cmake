# SPDX-License-Identifier: MIT
# Cross build for Debian s390x: 64-bit big-endian IBM Z; tests run under qemu
# user mode.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(s390x-linux-gnu s390x s390x)
