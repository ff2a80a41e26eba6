# Installation layout, the manual page and the Debian package.
#
# `cmake --install` puts bin/hang2wav and share/man/man1/hang2wav.1 under the
# prefix; `cpack` in the build directory builds hang2wav_VERSION_ARCH.deb with
# the same files under /usr, the manual page gzip-compressed as Debian wants
# it. The version comes from project(VERSION).

include(GNUInstallDirs)

set(HANG2WAV_MAINTAINER "hang2wav developers <dev@hang2wav.invalid>"
    CACHE STRING "Maintainer of the Debian package: a name and an e-mail address")

# The page's date is the date of the build; SOURCE_DATE_EPOCH, when set,
# fixes it for reproducible builds.
string(TIMESTAMP HANG2WAV_MAN_DATE "%Y-%m-%d" UTC)
configure_file(man/hang2wav.1.in man/hang2wav.1 @ONLY)

install(TARGETS hang2wav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/hang2wav.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hang2wav)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a text file of audio samples into a WAVE file")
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
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_cross_depends.cmake)
  file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
       CONTENT "set(hang2wav_binary \"$<TARGET_FILE:hang2wav>\")
set(hang2wav_library_dir \"${target_root}/lib\")
include(\"${CMAKE_CURRENT_LIST_DIR}/cross_depends.cmake\")
")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_man_pages.cmake)
include(CPack)
