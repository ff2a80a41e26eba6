# SPDX-License-Identifier: MIT
# Release files that come out bit for bit the same from the same sources,
# whatever the folder and the time of the build.
#
# Their one time stamp is the commit's (source_date.cmake, where
# SOURCE_DATE_EPOCH overrides it), asked of git whenever it is needed when
# PROJECT_SOURCE_DIR is the top of a git checkout (HANG2WAV_SOURCE_GIT, else
# empty; an unpacked archive inside another checkout is none). Elsewhere it
# is HANG2WAV_SOURCE_DATE_FALLBACK: in a source archive made by git archive,
# the commit's time, which git writes into `archived_time` below
# (export-subst in .gitattributes), so that a build from the archive is
# dated as one from the checkout; else the modification time of the top
# CMakeLists.txt.
# The compiler records the source and build folders as "." (in __FILE__ and
# the debug information), and mingw-w64's linker writes no link time into
# the .exe.
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)

set(archived_time "$Format:%ct$")

set(HANG2WAV_SOURCE_GIT "")
find_program(HANG2WAV_GIT git)
if(HANG2WAV_GIT)
  execute_process(COMMAND ${HANG2WAV_GIT} rev-parse --show-toplevel WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE top RESULT_VARIABLE result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_dir)
  if(result EQUAL 0 AND top STREQUAL source_dir)
    set(HANG2WAV_SOURCE_GIT ${HANG2WAV_GIT})
  endif()
endif()
if(archived_time MATCHES "^[0-9]+$")
  set(HANG2WAV_SOURCE_DATE_FALLBACK ${archived_time})
else()
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt HANG2WAV_SOURCE_DATE_FALLBACK "%s" UTC)
  if(NOT HANG2WAV_SOURCE_GIT)
    message(STATUS "Not a git checkout nor an archive of one: the release files are dated by "
                   "CMakeLists.txt (${HANG2WAV_SOURCE_DATE_FALLBACK}) unless SOURCE_DATE_EPOCH is set")
  endif()
endif()
# The time stamp now, which also checks a SOURCE_DATE_EPOCH given.
hang2wav_source_date(time "${HANG2WAV_SOURCE_GIT}" "${PROJECT_SOURCE_DIR}" "${HANG2WAV_SOURCE_DATE_FALLBACK}")

# The lines of cpack's project config file that set SOURCE_DATE_EPOCH, which
# cpack's generators read, unless whoever runs cpack set it.
set(HANG2WAV_CPACK_SOURCE_DATE "include(\"${CMAKE_CURRENT_LIST_DIR}/source_date.cmake\")
hang2wav_source_date(time \"${HANG2WAV_SOURCE_GIT}\" \"${PROJECT_SOURCE_DIR}\" \"${HANG2WAV_SOURCE_DATE_FALLBACK}\")
set(ENV{SOURCE_DATE_EPOCH} \${time})
")

set(programs hang2wav hang2wav_core)
if(TARGET hang2wav_static)
  list(APPEND programs hang2wav_static)
endif()
foreach(target IN LISTS programs)
  # The build folder may lie inside the source folder: its mapping must win,
  # and it does as the last one given (g++) and as the longer one (clang).
  target_compile_options(${target} PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                                           "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endforeach()
if(MINGW)
  target_link_options(hang2wav PRIVATE LINKER:--no-insert-timestamp)
endif()
