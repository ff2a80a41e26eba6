# SPDX-License-Identifier: MIT
# Installation layout, the manual page and the packages.
#
# On Linux and other POSIX systems `cmake --install` puts bin/hang2wav and
# share/man/man1/hang2wav.1 under the prefix, and `cpack` in the build
# directory builds hang2wav_VERSION_ARCH.deb with the same files under /usr,
# the manual page gzip-compressed, and the copyright file and changelog that
# Debian wants (debian_files.cmake). A Windows build installs hang2wav.exe,
# LICENSE, README.md and the manual page as text side by side, and `cpack`
# zips them into hang2wav-VERSION-win64.zip. On Linux cpack also makes, with
# the static program (static_link.cmake), hang2wav-VERSION-linux-MACHINE.tar.gz
# and, where rpmbuild is, hang2wav-VERSION-1.ARCH.rpm (static_packages.cmake).
# The `source_archive` target writes hang2wav-VERSION.tar.gz, the tracked
# files of the commit checked out (0644, and 0755 for folders and the files
# git has as executable). All of them come out bit for bit the same from the
# same commit (reproducible.cmake).
# The version comes from project(VERSION).
#
# What is installed with the program is built with it (the target hang2wav
# depends on it), so that `cmake --install` works after `cmake --build build
# --target hang2wav`; cpack builds that target first, and not the tests
# (CMake's preinstall step would build everything).

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/hardening.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)

set(HANG2WAV_MAINTAINER "hang2wav developers <dev@hang2wav.invalid>"
    CACHE STRING "Maintainer of the Debian package: a name and an e-mail address")

set(CPACK_PACKAGE_NAME hang2wav)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a text file of audio samples into a WAVE file")
set(CPACK_STRIP_FILES ON)
set(cpack_project_config "")

if(WIN32)
  install(TARGETS hang2wav RUNTIME DESTINATION .)
  install(FILES LICENSE README.md DESTINATION .)
  find_program(HANG2WAV_GROFF groff)
  if(HANG2WAV_GROFF)
    set(manual_text ${CMAKE_CURRENT_BINARY_DIR}/man/hang2wav.txt)
    add_custom_command(OUTPUT ${manual_text}
                       COMMAND ${CMAKE_COMMAND} -DGROFF=${HANG2WAV_GROFF} -DPAGE=man/hang2wav.1
                               -DOUTPUT=${manual_text} -P ${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake
                       DEPENDS ${HANG2WAV_MANUAL_PAGE} ${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} VERBATIM)
    add_custom_target(manual_text ALL DEPENDS ${manual_text})
    add_dependencies(manual_text manual_page)
    add_dependencies(hang2wav manual_text)
    install(FILES ${manual_text} DESTINATION .)
  else()
    message(WARNING "groff not found (Debian: groff-base): the zip is made without the manual page")
  endif()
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
  install(FILES ${HANG2WAV_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
include(\"${CMAKE_CURRENT_LIST_DIR}/cross_depends.cmake\")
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
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake)
  if(HANG2WAV_STATIC_TARGET)
    include(${CMAKE_CURRENT_LIST_DIR}/static_packages.cmake)
  endif()
endif()
# The same modes, order and owners whoever packs, wherever.
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/staging_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_post_build.cmake)

# The release archive of the sources: exactly the files git tracks at HEAD,
# dated by the commit and owned by root, with the usual modes (not git's
# default of group-writable ones), compressed with no name or time in the
# gzip header (gzip -n, whatever git would use otherwise).
# CPack's own source package (cpack --config build/CPackSourceConfig.cmake)
# takes every file of the source folder but git's, the build folders and
# what a run leaves there, untracked files too.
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
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME hang2wav-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "\\\\.wav$" "/fuzz/findings/")
# Read by cpack once per generator: the members' time, which cpack takes
# from SOURCE_DATE_EPOCH (a value set for cpack itself goes first), in UTC
# (a zip's member times are local times), in a cross build the Depends, and
# for a binary package the build of what it packs (package_build.cmake).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_project_config.cmake)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
     CONTENT "${HANG2WAV_CPACK_SOURCE_DATE}set(ENV{TZ} UTC0)
${cpack_project_config}set(hang2wav_cmake \"${CMAKE_COMMAND}\")
set(hang2wav_build_dir \"${PROJECT_BINARY_DIR}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/package_build.cmake\")
")
include(CPack)
