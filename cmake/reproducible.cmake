# SPDX-License-Identifier: MIT
# Release files that come out bit for bit the same from the same sources,
# whatever the folder and the time of the build.
#
# Their one time stamp, HANG2WAV_SOURCE_DATE_EPOCH (seconds since 1970, UTC),
# dates the manual page and every member of the .deb and the zip (cpack reads
# it as SOURCE_DATE_EPOCH, packaging.cmake). It is, the first that applies:
#   - SOURCE_DATE_EPOCH from the environment, as reproducible-build tools set it;
#   - in a git checkout, the time of the commit checked out (configure runs
#     again when HEAD moves);
#   - in a source archive made by git archive, the commit's time, which git
#     writes into `archived_time` below (export-subst in .gitattributes), so
#     that a build from the archive is dated as one from the checkout;
#   - else the modification time of the top CMakeLists.txt.
# The compiler records the source and build folders as "." (in __FILE__ and
# the debug information), and mingw-w64's linker writes no link time into
# the .exe.

set(archived_time "$Format:%ct$")

function(hang2wav_source_date_epoch out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  find_program(HANG2WAV_GIT git)
  if(HANG2WAV_GIT)
    # The top of a checkout only: not an unpacked archive inside another one.
    execute_process(COMMAND ${HANG2WAV_GIT} rev-parse --show-toplevel --git-path HEAD --git-path logs/HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE lines RESULT_VARIABLE result
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" lines "${lines}")
    list(POP_FRONT lines top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_dir)
    if(result EQUAL 0 AND top STREQUAL source_dir)
      execute_process(COMMAND ${HANG2WAV_GIT} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE time RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(result EQUAL 0 AND time MATCHES "^[0-9]+$")
        foreach(file IN LISTS lines)
          cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
          if(EXISTS "${file}")
            set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
          endif()
        endforeach()
        set(${out} ${time} PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  if(archived_time MATCHES "^[0-9]+$")
    set(${out} ${archived_time} PARENT_SCOPE)
    return()
  endif()
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt time "%s" UTC)
  message(STATUS "Not a git checkout nor an archive of one: the release files are dated by "
                 "CMakeLists.txt (${time}); SOURCE_DATE_EPOCH sets another time")
  set(${out} ${time} PARENT_SCOPE)
endfunction()

hang2wav_source_date_epoch(HANG2WAV_SOURCE_DATE_EPOCH)
if(NOT HANG2WAV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${HANG2WAV_SOURCE_DATE_EPOCH}\", not a number of seconds")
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
