# SPDX-License-Identifier: MIT
# Release files that come out bit for bit the same from the same sources,
# whatever the folder and the time of the build.
#
# Their one time stamp, HANG2WAV_SOURCE_DATE_EPOCH (seconds since 1970, UTC),
# dates the manual page and every member of the .deb and the zip. It is, the
# first that applies:
#   - SOURCE_DATE_EPOCH from the environment, as reproducible-build tools set it;
#   - in a git checkout, the time of the commit checked out (configure runs
#     again when HEAD moves);
#   - in a source archive made by git archive, the commit's time, which git
#     writes into `archived_time` below (export-subst in .gitattributes), so
#     that a build from the archive is dated as one from the checkout;
#   - else the modification time of the top CMakeLists.txt.
# cpack takes it as SOURCE_DATE_EPOCH from the lines in
# HANG2WAV_CPACK_SOURCE_DATE (packaging.cmake puts them in its project config
# file). In a checkout they ask git again: a commit made since configuring
# is seen by cpack's own build of the project, which runs configure again,
# too late for the package cpack is making. That configure must not take
# the SOURCE_DATE_EPOCH cpack set for its own, and the marker
# HANG2WAV_SOURCE_DATE_EPOCH_IS_COMMIT_TIME tells it so.
# The compiler records the source and build folders as "." (in __FILE__ and
# the debug information), and mingw-w64's linker writes no link time into
# the .exe.

set(archived_time "$Format:%ct$")

# The commit's time in OUT, or nothing if PROJECT_SOURCE_DIR is not the top
# of a git checkout (an unpacked archive inside another checkout is not).
# Configure runs again when HEAD moves: its reflog changes.
function(hang2wav_commit_time out)
  set(${out} "" PARENT_SCOPE)
  find_program(HANG2WAV_GIT git)
  if(NOT HANG2WAV_GIT)
    return()
  endif()
  execute_process(COMMAND ${HANG2WAV_GIT} rev-parse --show-toplevel --git-path HEAD --git-path logs/HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE lines RESULT_VARIABLE result
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" lines "${lines}")
  list(POP_FRONT lines top)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_dir)
  if(NOT result EQUAL 0 OR NOT top STREQUAL source_dir)
    return()
  endif()
  execute_process(COMMAND ${HANG2WAV_GIT} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE time RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT time MATCHES "^[0-9]+$")
    return()
  endif()
  foreach(file IN LISTS lines)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
    if(EXISTS "${file}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    endif()
  endforeach()
  set(${out} ${time} PARENT_SCOPE)
endfunction()

set(ask_git FALSE)
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT DEFINED ENV{HANG2WAV_SOURCE_DATE_EPOCH_IS_COMMIT_TIME})
  set(HANG2WAV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT HANG2WAV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${HANG2WAV_SOURCE_DATE_EPOCH}\", not a number of seconds")
  endif()
else()
  hang2wav_commit_time(HANG2WAV_SOURCE_DATE_EPOCH)
  if(HANG2WAV_SOURCE_DATE_EPOCH)
    set(ask_git TRUE)
  elseif(archived_time MATCHES "^[0-9]+$")
    set(HANG2WAV_SOURCE_DATE_EPOCH ${archived_time})
  else()
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt HANG2WAV_SOURCE_DATE_EPOCH "%s" UTC)
    message(STATUS "Not a git checkout nor an archive of one: the release files are dated by "
                   "CMakeLists.txt (${HANG2WAV_SOURCE_DATE_EPOCH}); SOURCE_DATE_EPOCH sets another time")
  endif()
endif()
if(ask_git)
  set(HANG2WAV_CPACK_SOURCE_DATE "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND \"${HANG2WAV_GIT}\" log -1 --format=%ct WORKING_DIRECTORY \"${PROJECT_SOURCE_DIR}\"
                  OUTPUT_VARIABLE time RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT time MATCHES \"^[0-9]+$\")
    set(time ${HANG2WAV_SOURCE_DATE_EPOCH})
  endif()
  set(ENV{SOURCE_DATE_EPOCH} \${time})
  set(ENV{HANG2WAV_SOURCE_DATE_EPOCH_IS_COMMIT_TIME} 1)
endif()
")
else()
  set(HANG2WAV_CPACK_SOURCE_DATE "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${HANG2WAV_SOURCE_DATE_EPOCH})
endif()
")
endif()

# FORMAT applied to the release time, UTC, in OUT.
function(hang2wav_format_source_date format out)
  # string(TIMESTAMP) formats the current time, or SOURCE_DATE_EPOCH's.
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${HANG2WAV_SOURCE_DATE_EPOCH})
  string(TIMESTAMP text "${format}" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}") # an empty value unsets it
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(target hang2wav hang2wav_core)
  # The build folder may lie inside the source folder: its mapping must win,
  # and it does as the last one given (g++) and as the longer one (clang).
  target_compile_options(${target} PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                                           "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endforeach()
if(MINGW)
  target_link_options(hang2wav PRIVATE LINKER:--no-insert-timestamp)
endif()
