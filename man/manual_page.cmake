# SPDX-License-Identifier: MIT
# Writes the manual page from its source, with the version and the date of
# the release files' time stamp (cmake/source_date.cmake); run at every
# build (the manual_page target, CMakeLists.txt here), it rewrites the page
# only when that changes.
# Usage: cmake -DIN=hang2wav.1.in -DOUT=hang2wav.1 -DVERSION=1.0.0 -DGIT=git
#              -DSOURCE_DIR=dir -DFALLBACK=seconds -P manual_page.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/source_date.cmake)
hang2wav_source_date(time "${GIT}" "${SOURCE_DIR}" "${FALLBACK}")
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
set(ENV{SOURCE_DATE_EPOCH} ${time})
string(TIMESTAMP HANG2WAV_MAN_DATE "%Y-%m-%d" UTC)
set(PROJECT_VERSION "${VERSION}")
configure_file("${IN}" "${OUT}" @ONLY)
