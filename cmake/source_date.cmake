# SPDX-License-Identifier: MIT
# The release files' one time stamp, in seconds since 1970 (UTC): it dates
# the manual page and every member of the .deb and the zip. Asked for each
# time it is needed, when the page is made and when cpack packs, so that a
# commit made since configuring counts:
#   - SOURCE_DATE_EPOCH from the environment, as reproducible-build tools
#     set it (and cpack sets it for the build it runs);
#   - else, given GIT, the time of the commit checked out in SOURCE_DIR;
#   - else FALLBACK (reproducible.cmake says which time that is).
# Included at all three times: by reproducible.cmake, by the build's
# man/manual_page.cmake and by cpack's project config file.

function(hang2wav_source_date out git source_dir fallback)
  set(time "$ENV{SOURCE_DATE_EPOCH}")
  if(time STREQUAL "" AND git)
    execute_process(COMMAND "${git}" log -1 --format=%ct WORKING_DIRECTORY "${source_dir}"
                    OUTPUT_VARIABLE time RESULT_VARIABLE result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
      set(time "")
    endif()
  endif()
  if(time STREQUAL "")
    set(time "${fallback}")
  endif()
  if(NOT time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "the release time \"${time}\" (SOURCE_DATE_EPOCH?) is not a number of seconds")
  endif()
  set(${out} ${time} PARENT_SCOPE)
endfunction()
