# SPDX-License-Identifier: MIT
# The packages of the static program (static_program.cmake), which cpack makes
# beside the .deb in the same run, included by packaging.cmake on Linux:
#   - hang2wav-VERSION-linux-MACHINE.tar.gz, MACHINE as `uname -m` names the
#     processor: one folder hang2wav-VERSION/ holding bin/hang2wav,
#     share/man/man1/hang2wav.1, LICENSE and README.md, to run from where it
#     was unpacked on any Linux system;
#   - hang2wav-VERSION-1.ARCH.rpm, made by rpmbuild where it is installed
#     (Debian: rpm), for Fedora, RHEL and openSUSE: /usr/bin/hang2wav, the
#     manual page gzip-compressed and the licence in
#     /usr/share/licenses/hang2wav/. It carries the static program, which
#     needs none of the system's libraries: the dynamic one, linked against
#     this system's glibc and libstdc++, would need versions of them that
#     older systems (RHEL 8 and 9, openSUSE Leap) lack.
# cpack/stage_tree.cmake lays out both staging trees, cpack/repack.cmake
# writes the archive again reproducibly.

# The Debian architecture (a cross toolchain file's, else this host's), and
# what `uname -m` prints there and rpm calls it. armel is Debian's ABI for
# ARMv5TE and up: its kernels print armv5tel, the name rpm has for it too.
# mips64el kernels print mips64, whatever the byte order.
set(debian_arch "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
if(NOT debian_arch AND NOT CMAKE_CROSSCOMPILING)
  find_program(HANG2WAV_DPKG dpkg)
  if(HANG2WAV_DPKG)
    execute_process(COMMAND ${HANG2WAV_DPKG} --print-architecture OUTPUT_VARIABLE debian_arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
set(machines amd64:x86_64:x86_64 arm64:aarch64:aarch64 armel:armv5tel:armv5tel armhf:armv7l:armv7hl
             i386:i686:i686 mips64el:mips64:mips64el ppc64el:ppc64le:ppc64le riscv64:riscv64:riscv64
             s390x:s390x:s390x)
set(machine ${CMAKE_SYSTEM_PROCESSOR})
set(rpm_arch ${CMAKE_SYSTEM_PROCESSOR})
foreach(entry IN LISTS machines)
  if(entry MATCHES "^${debian_arch}:([^:]+):([^:]+)$")
    set(machine ${CMAKE_MATCH_1})
    set(rpm_arch ${CMAKE_MATCH_2})
  endif()
endforeach()
set(HANG2WAV_ARCHIVE_MACHINE ${machine})

list(APPEND CPACK_GENERATOR TGZ)
find_program(HANG2WAV_RPMBUILD rpmbuild)
if(HANG2WAV_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
else()
  message(STATUS "rpmbuild not found (Debian: rpm): cpack makes no .rpm")
endif()
# What cpack/build_programs.cmake and cpack/stage_tree.cmake need: the static
# program's target and file, and the files beside it.
string(APPEND cpack_project_config "set(CPACK_HANG2WAV_STATIC_PROGRAM \"$<TARGET_FILE:hang2wav_static>\")
")
set(CPACK_HANG2WAV_STATIC_TARGET hang2wav_static)
set(CPACK_HANG2WAV_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_HANG2WAV_TOP_FOLDER hang2wav-${PROJECT_VERSION})

# The archive is made under its own name with no folder of cpack's around its
# files: cpack/stage_tree.cmake puts them into hang2wav-VERSION/.
string(APPEND cpack_project_config "if(CPACK_GENERATOR STREQUAL \"TGZ\")
  set(CPACK_PACKAGE_FILE_NAME hang2wav-${PROJECT_VERSION}-linux-${machine})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
elseif(CPACK_GENERATOR STREQUAL \"RPM\")
  # Installed where it says, as the distributions' packages are.
  set(CPACK_PACKAGE_RELOCATABLE OFF)
endif()
")

set(CPACK_RPM_PACKAGE_ARCHITECTURE ${rpm_arch})
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_VENDOR "hang2wav developers")
set(CPACK_RPM_PACKAGE_GROUP Applications/Multimedia)
# Debian's synopsis starts in lower case, rpm's summary with a capital.
set(CPACK_RPM_PACKAGE_SUMMARY "Convert a text file of audio samples into a WAVE file")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The static program needs nothing of the system (rpm would find a need of
# rtld(GNU_HASH) in the start-up code's hash table, which no program uses).
set(CPACK_RPM_PACKAGE_AUTOREQ no)
set(CPACK_RPM_COMPRESSION_TYPE xz)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/hang2wav/LICENSE")
# The folders every system has, which its filesystem package owns.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/licenses /usr/share/man /usr/share/man/man1)
# The same bytes from every build: no host name, the build time and every
# file's time SOURCE_DATE_EPOCH (which cpack's project config file sets).
string(CONCAT CPACK_RPM_SPEC_MORE_DEFINE
       "%define packager ${HANG2WAV_MAINTAINER}\n"
       "%define _buildhost reproducible\n"
       "%define use_source_date_epoch_as_buildtime 1\n"
       "%define clamp_mtime_to_source_date_epoch 1\n"
       "%define _build_id_links none")
