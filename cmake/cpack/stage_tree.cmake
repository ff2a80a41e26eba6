# SPDX-License-Identifier: MIT
# Run by cpack on its staging tree before it packs (CPACK_PRE_BUILD_SCRIPTS):
# lays out what each package holds beyond what `cmake --install` put there.
#   - DEB: usr/share/doc/PACKAGE/copyright, the licence in Debian's
#     machine-readable format, made from LICENSE; and changelog.gz,
#     CHANGELOG.md in Debian's changelog format (a package without a Debian
#     revision is Debian's native kind, whose changelog.gz is read as such).
#   - TGZ (the static program archive) and RPM: the dynamic program makes way
#     for the static one (CPACK_HANG2WAV_STATIC_PROGRAM, which
#     build_programs.cmake has built). TGZ: everything moves into the folder
#     CPACK_HANG2WAV_TOP_FOLDER, with LICENSE and README.md beside bin/ and
#     share/. RPM: the licence goes to share/licenses/PACKAGE/, where Fedora and
#     openSUSE keep every package's, and everything is dated SOURCE_DATE_EPOCH:
#     rpmbuild clamps newer times to it but keeps older ones (a manual page
#     made before the commit).
#   - DEB, TGZ, RPM: the programs stripped (CPACK_HANG2WAV_STRIP, the
#     target's), of the .comment and .note sections too; DEB and RPM: the
#     manual pages and the changelog compressed with gzip -9n (no name or time
#     inside).
#   - every kind: the modes (modes.cmake).
# Needs CPACK_HANG2WAV_LICENSE and, for DEB, CPACK_HANG2WAV_CHANGELOG.
# Hand work, as CMake 3.25 has no such feature: CPack's DEB generator writes
# no copyright file or changelog, and its RPM generator knows no %license
# file of its own; the strip is CPack's CPACK_STRIP_FILES with the sections
# that it leaves behind, done here once for every program a package holds.
include(${CMAKE_CURRENT_LIST_DIR}/modes.cmake)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" root "${root}")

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
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
      if(NOT newest)
        set(newest "${CMAKE_MATCH_1}")
      endif()
      string(APPEND result "${trailer}"
             "${CPACK_PACKAGE_NAME} (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
      # RFC 2822's form, as Debian's changelog wants it, midnight UTC.
      execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2}" OUTPUT_VARIABLE date
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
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

set(compressed "") # what gzip compresses, for DEB and RPM
if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
  file(GLOB_RECURSE compressed "${root}/share/man/man[1-9]/*.[1-9]")
  if(NOT compressed)
    message(FATAL_ERROR "no manual page under ${root}")
  endif()
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
  file(MAKE_DIRECTORY "${doc}")
  write_copyright("${CPACK_HANG2WAV_LICENSE}" "${doc}/copyright")
  write_debian_changelog("${CPACK_HANG2WAV_CHANGELOG}" "${doc}/changelog")
  list(APPEND compressed "${doc}/changelog")
elseif(CPACK_GENERATOR MATCHES "^(TGZ|RPM)$")
  file(COPY_FILE "${CPACK_HANG2WAV_STATIC_PROGRAM}" "${root}/bin/${CPACK_PACKAGE_NAME}")
endif()

file(GLOB programs "${root}/bin/*")
if(programs AND CPACK_GENERATOR MATCHES "^(DEB|TGZ|RPM)$")
  execute_process(COMMAND "${CPACK_HANG2WAV_STRIP}" --strip-all --remove-section=.comment --remove-section=.note
                          ${programs} COMMAND_ERROR_IS_FATAL ANY)
endif()
if(compressed)
  execute_process(COMMAND gzip -9nf ${compressed} COMMAND_ERROR_IS_FATAL ANY)
endif()

if(CPACK_GENERATOR STREQUAL "TGZ")
  set(top "${root}/${CPACK_HANG2WAV_TOP_FOLDER}")
  file(MAKE_DIRECTORY "${top}")
  foreach(entry bin share)
    file(RENAME "${root}/${entry}" "${top}/${entry}")
  endforeach()
  file(COPY_FILE "${CPACK_HANG2WAV_LICENSE}" "${top}/LICENSE")
  file(COPY_FILE "${CPACK_HANG2WAV_README}" "${top}/README.md")
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(licenses "${root}/share/licenses/${CPACK_PACKAGE_NAME}")
  file(MAKE_DIRECTORY "${licenses}")
  file(COPY_FILE "${CPACK_HANG2WAV_LICENSE}" "${licenses}/LICENSE")
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
  execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${entries} COMMAND_ERROR_IS_FATAL ANY)
endif()

hang2wav_set_modes("${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
