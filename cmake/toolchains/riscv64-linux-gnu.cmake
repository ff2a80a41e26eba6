# SPDX-License-Identifier: MIT
# Cross build for Debian riscv64: 64-bit RISC-V; tests run under qemu user
# mode.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(riscv64-linux-gnu riscv64 riscv64)
