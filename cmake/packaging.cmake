# SPDX-License-Identifier: MIT
# Installation layout and the packages, at configure time.
#
# On Linux and other POSIX systems `cmake --install` puts bin/hang2wav and
# share/man/man1/hang2wav.1 (man/CMakeLists.txt) under the prefix, and `cpack`
# in the build directory builds hang2wav_VERSION_ARCH.deb with the same files
# under /usr, the manual page gzip-compressed, and the copyright file and
# changelog that Debian wants. A Windows build installs hang2wav.exe,
# LICENSE, README.md and the manual page as text side by side, and `cpack`
# zips them into hang2wav-VERSION-win64.zip. On Linux cpack also makes, with
# the static program (static_program.cmake),
# hang2wav-VERSION-linux-MACHINE.tar.gz and, where rpmbuild is,
# hang2wav-VERSION-1.ARCH.rpm (static_packages.cmake). The `source_archive`
# target writes hang2wav-VERSION.tar.gz, the tracked files of the commit
# checked out (0644, and 0755 for folders and the files git has as
# executable). All of them come out bit for bit the same from the same commit
# (reproducible.cmake). The version comes from project(VERSION).
#
# Included with it: hardening.cmake (the compiler's and linker's hardening)
# and reproducible.cmake (the time stamp, the path mappings).
#
# cpack runs the scripts in cpack/: build_programs.cmake before it installs,
# stage_tree.cmake on each staging tree, repack.cmake on each package made,
# and in a cross build cross_depends.cmake for the .deb's Depends.
#
# What is installed with the program is built with it (the target hang2wav
# depends on it), so that `cmake --install` works after `cmake --build build
# --target hang2wav`; cpack builds that target first, and not the tests
# (CMake's preinstall step would build everything).

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/hardening.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)
add_subdirectory(man)
set(cpack_scripts ${CMAKE_CURRENT_LIST_DIR}/cpack)

set(CPACK_PACKAGE_NAME hang2wav)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a text file of audio samples into a WAVE file")
set(cpack_project_config "")

if(WIN32)
  install(TARGETS hang2wav RUNTIME DESTINATION .)
  install(FILES LICENSE README.md DESTINATION .)
  # On Linux stage_tree.cmake strips the programs.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  find_program(HANG2WAV_PYTHON python3)
  if(HANG2WAV_PYTHON)
    set(CPACK_HANG2WAV_PYTHON ${HANG2WAV_PYTHON})
  else()
    message(WARNING "python3 not found: the zip lists its files in the file system's order, "
                    "with the packer's user and group ids")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  install(TARGETS hang2wav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(CPACK_GENERATOR DEB)
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
         "hang2wav reads a plain-text file that holds a sample rate and then signed\n"
         "16-bit sample values, as decimal numbers separated by white space, and\n"
         "writes them as a mono 16-bit PCM RIFF/WAVE file: the input path with .wav\n"
         "appended. Its exit status tells scripts what went wrong.")
  set(CPACK_PACKAGE_CONTACT "${HANG2WAV_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HANG2WAV_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends from the binary, by dpkg-shlibdeps. A cross build's toolchain file
  # names the target's Debian architecture in CPACK_DEBIAN_PACKAGE_ARCHITECTURE
  # (otherwise it is this host's), and cross_depends.cmake runs dpkg-shlibdeps
  # on the foreign binary at packaging time.
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE OR NOT CMAKE_FIND_ROOT_PATH)
      message(FATAL_ERROR "a cross toolchain file must set CPACK_DEBIAN_PACKAGE_ARCHITECTURE "
                          "and CMAKE_FIND_ROOT_PATH")
    endif()
    list(GET CMAKE_FIND_ROOT_PATH 0 target_root)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    string(APPEND cpack_project_config "set(hang2wav_binary \"$<TARGET_FILE:hang2wav>\")
set(hang2wav_library_dirs \"${target_root}/lib;${target_root}/lib64\")
include(\"${cpack_scripts}/cross_depends.cmake\")
")
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # CPack's DEB generator installs under /usr (CPACK_PACKAGING_INSTALL_PREFIX),
  # which is left unset here so that the source package has no such prefix.
  # The strip of the target's binutils (a cross build's own).
  set(CPACK_HANG2WAV_STRIP "${CMAKE_STRIP}")
  set(CPACK_HANG2WAV_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_HANG2WAV_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  if(TARGET hang2wav_static)
    include(${CMAKE_CURRENT_LIST_DIR}/static_packages.cmake)
  endif()
endif()
# The same files, modes, order and owners whoever packs, wherever.
set(CPACK_PRE_BUILD_SCRIPTS ${cpack_scripts}/stage_tree.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${cpack_scripts}/repack.cmake)

# The release archive of the sources: exactly the files git tracks at HEAD,
# dated by the commit and owned by root, with the usual modes (not git's
# default of group-writable ones), compressed with no name or time in the
# gzip header (gzip -n, whatever git would use otherwise).
set(source_archive ${PROJECT_BINARY_DIR}/hang2wav-${PROJECT_VERSION}.tar.gz)
find_program(HANG2WAV_GIT git)
if(HANG2WAV_GIT)
  add_custom_target(source_archive
                    COMMAND ${HANG2WAV_GIT} -C ${PROJECT_SOURCE_DIR} -c tar.umask=0022
                            -c "tar.tar.gz.command=gzip -cn" archive --format=tar.gz
                            --prefix=hang2wav-${PROJECT_VERSION}/ -o ${source_archive} HEAD
                    COMMENT "Writing ${source_archive} from git's HEAD" VERBATIM)
else()
  add_custom_target(source_archive COMMAND ${CMAKE_COMMAND} -E echo "the source archive needs git"
                    COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
endif()
# Read by cpack once per generator: the members' time, which cpack takes
# from SOURCE_DATE_EPOCH (a value set for cpack itself goes first), in UTC
# (a zip's member times are local times), in a cross build the Depends, and
# the build of what it packs (build_programs.cmake).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_project_config.cmake)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
     CONTENT "${HANG2WAV_CPACK_SOURCE_DATE}set(ENV{TZ} UTC0)
${cpack_project_config}set(hang2wav_cmake \"${CMAKE_COMMAND}\")
set(hang2wav_build_dir \"${PROJECT_BINARY_DIR}\")
include(\"${cpack_scripts}/build_programs.cmake\")
")
include(CPack)
# The source archive is the one above: CPack's source package would take
# every file in the source folder, untracked ones too, under the same name.
# No CMake version has a switch for it; without its configuration file the
# build has no package_source target either.
file(REMOVE ${CPACK_SOURCE_OUTPUT_CONFIG_FILE})
