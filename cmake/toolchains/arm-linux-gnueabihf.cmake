# SPDX-License-Identifier: MIT
# Cross build for Debian armhf: 32-bit ARM (ARMv7), hardware floating point;
# tests run under qemu user mode.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(arm-linux-gnueabihf arm armhf)
