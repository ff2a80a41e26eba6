# SPDX-License-Identifier: MIT
# What every cross toolchain file for a Debian Linux architecture sets, from
# Debian's cross compiler packages (g++-TRIPLET), whose target libraries live
# in /usr/TRIPLET. Usage, from a toolchain file:
#   include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
#   debian_cross_toolchain(TRIPLET PROCESSOR DEBIAN_ARCH [EMULATOR...])
# EMULATOR runs the target's programs on this host (qemu user mode); without
# it, qemu-PROCESSOR with the target's library root.
# The Debian architecture names the package cpack builds
# (CPACK_DEBIAN_PACKAGE_ARCHITECTURE) and is what its Depends are computed for.
macro(debian_cross_toolchain triplet processor debian_arch)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${processor})
  set(CMAKE_C_COMPILER ${triplet}-gcc)
  set(CMAKE_CXX_COMPILER ${triplet}-g++)
  set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  if(${ARGC} GREATER 3)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ARGN})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${processor} -L /usr/${triplet})
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_arch})
endmacro()
