# SPDX-License-Identifier: MIT
# Read by cpack (as CPACK_PROJECT_CONFIG_FILE) in a cross build for another
# Linux processor: sets the package's Depends from the shared libraries the
# foreign binary needs. This host's dpkg-shlibdeps finds them only in the
# cross toolchain's root, whose packages (libc6-arm64-cross, ...) name the
# target's own packages with an architecture qualifier (libc6:arm64) or an
# -ARCH-cross suffix (libgcc-s1-arm64-cross); without those they are the
# names the target's packages carry.
# Needs hang2wav_binary, hang2wav_library_dirs (the root's lib and lib64,
# where the 64-bit MIPS loader is) and CPACK_DEBIAN_PACKAGE_ARCHITECTURE.
# Hand work, as CMake 3.25 has no such feature: its own dpkg-shlibdeps run
# (CPACK_DEBIAN_PACKAGE_SHLIBDEPS, with CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
# for the root's folders) would write the cross packages' names into Depends,
# and nothing in CPack rewrites them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(shlibdeps dpkg-shlibdeps)
if(NOT shlibdeps)
  message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed for the package's Depends")
endif()
# dpkg-shlibdeps wants a debian/control in its working directory.
string(RANDOM LENGTH 8 suffix)
set(work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/cross-depends-${suffix}")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")
# DEB_HOST_ARCH makes it read the binary with the target's objdump
# (TRIPLET-objdump): this host's may not know the target's relocations.
list(TRANSFORM hang2wav_library_dirs PREPEND -l OUTPUT_VARIABLE library_options)
execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
                        "${shlibdeps}" ${library_options} -O "${hang2wav_binary}"
                WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${work}")
if(NOT output MATCHES "^shlibs:Depends=([^\n]+)$")
  message(FATAL_ERROR "dpkg-shlibdeps on ${hang2wav_binary} gave no Depends:\n${output}")
endif()
set(arch "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
string(REGEX REPLACE ":${arch}|-${arch}-cross" "" CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
