# SPDX-License-Identifier: MIT
# Run by CPack on its staging tree before it builds a Debian package; other
# package kinds are left as they are. It adds what Debian wants in every
# package and `cmake --install` does not install:
#   - usr/share/doc/PACKAGE/copyright, the licence in Debian's machine-readable
#     format, made from LICENSE;
#   - usr/share/doc/PACKAGE/changelog.gz, CHANGELOG.md in Debian's changelog
#     format (a package without a Debian revision is Debian's native kind,
#     whose changelog.gz is read as such);
# and compresses the manual pages. Everything is compressed with gzip -9n (no
# name or time stamp inside, so the package stays reproducible), and the
# binaries lose the .comment and .note sections that strip leaves behind.
# Needs CPACK_HANG2WAV_LICENSE, CPACK_HANG2WAV_CHANGELOG and CPACK_HANG2WAV_STRIP.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

function(gzip_in_place file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${result}")
  endif()
endfunction()

# LICENSE holds a title, "Copyright (c) YEAR HOLDER", then the licence text.
function(write_copyright license out)
  file(READ "${license}" text)
  if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "${license}: no \"Copyright (c) ...\" line followed by the licence text")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  set(body "${CMAKE_MATCH_2}")
  # A paragraph break in a field is a line holding " ."; every line is indented.
  string(REPLACE "\n\n" "\n.\n" body "${body}")
  string(REPLACE "\n" "\n " body "${body}")
  file(WRITE "${out}"
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${CPACK_PACKAGE_NAME}\n\n"
       "Files: *\n"
       "Copyright: ${holder}\n"
       "License: Expat\n"
       " ${body}\n")
endfunction()

# "Sun, 20 Dec 2026 00:00:00 +0000" for YEAR-MONTH-DAY; the weekday by
# Sakamoto's method.
function(rfc2822_date year month day out)
  math(EXPR month "${month}")
  math(EXPR day "${day}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  list(GET names ${index} month_name)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  list(GET days ${weekday} weekday_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(${out} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# CHANGELOG.md: after its introduction, one "## VERSION (YEAR-MONTH-DAY)"
# heading per release, newest first, each followed by "- " items whose further
# lines are indented by two spaces. The newest must be the package's version.
function(write_debian_changelog changelog out)
  file(READ "${changelog}" text)
  set(result "")
  set(trailer "")
  set(newest "")
  # Line by line, without making a list of them: a list would split a line at
  # its semicolons and join lines across square brackets.
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${text}" ${end} -1 text)
    endif()
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      if(NOT newest)
        set(newest "${CMAKE_MATCH_1}")
      endif()
      string(APPEND result "${trailer}"
             "${CPACK_PACKAGE_NAME} (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
      rfc2822_date(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} date)
      set(trailer "\n -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n\n")
    elseif(NOT newest OR line STREQUAL "")
      # the introduction, and the blank lines between items
    elseif(line MATCHES "^- (.*)$")
      string(APPEND result "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)$")
      string(APPEND result "    ${CMAKE_MATCH_1}\n")
    else()
      message(FATAL_ERROR "${changelog}: a line that is neither an item nor its continuation: ${line}")
    endif()
  endwhile()
  if(NOT newest STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "${changelog}: the newest entry is \"${newest}\", "
                        "not the package's version ${CPACK_PACKAGE_VERSION}")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
  file(WRITE "${out}" "${result}${trailer}")
endfunction()

file(MAKE_DIRECTORY "${doc}")
write_copyright("${CPACK_HANG2WAV_LICENSE}" "${doc}/copyright")
write_debian_changelog("${CPACK_HANG2WAV_CHANGELOG}" "${doc}/changelog")
gzip_in_place("${doc}/changelog")

file(GLOB_RECURSE pages "${root}/share/man/man[1-9]/*.[1-9]")
if(NOT pages)
  message(FATAL_ERROR "no manual page under ${root}")
endif()
foreach(page IN LISTS pages)
  gzip_in_place("${page}")
endforeach()

file(GLOB binaries "${root}/bin/*")
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${CPACK_HANG2WAV_STRIP}" --remove-section=.comment --remove-section=.note
                          "${binary}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CPACK_HANG2WAV_STRIP} ${binary}: ${result}")
  endif()
endforeach()
