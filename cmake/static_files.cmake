# SPDX-License-Identifier: MIT
# Run by cpack on its staging tree before it packs the static program archive
# (TGZ) or the .rpm (CPACK_PRE_BUILD_SCRIPTS; static_packages.cmake); other
# package kinds are left as they are. The dynamic program that the install
# put there makes way for the static one (which package_build.cmake has built),
# stripped as the .deb's is. Then:
#   - TGZ: everything moves into the folder CPACK_HANG2WAV_TOP_FOLDER, with
#     LICENSE and README.md beside bin/ and share/;
#   - RPM: the manual page is compressed (gzip -9n, as in the .deb), the
#     licence goes to share/licenses/PACKAGE/, where Fedora and openSUSE
#     keep every package's, and everything is dated SOURCE_DATE_EPOCH.
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|RPM)$")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/run_or_stop.cmake)

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" root "${root}")
set(program "${root}/bin/${CPACK_PACKAGE_NAME}")
file(COPY_FILE "${CPACK_HANG2WAV_STATIC_PROGRAM}" "${program}")
run("${CPACK_HANG2WAV_STRIP}" --strip-all --remove-section=.comment --remove-section=.note "${program}")

if(CPACK_GENERATOR STREQUAL "TGZ")
  set(top "${root}/${CPACK_HANG2WAV_TOP_FOLDER}")
  file(MAKE_DIRECTORY "${top}")
  foreach(entry bin share)
    file(RENAME "${root}/${entry}" "${top}/${entry}")
  endforeach()
  file(COPY_FILE "${CPACK_HANG2WAV_LICENSE}" "${top}/LICENSE")
  file(COPY_FILE "${CPACK_HANG2WAV_README}" "${top}/README.md")
else()
  file(GLOB pages "${root}/share/man/man[1-9]/*.[1-9]")
  if(NOT pages)
    message(FATAL_ERROR "no manual page under ${root}")
  endif()
  foreach(page IN LISTS pages)
    run(gzip -9nf "${page}")
  endforeach()
  set(licenses "${root}/share/licenses/${CPACK_PACKAGE_NAME}")
  file(MAKE_DIRECTORY "${licenses}")
  file(COPY_FILE "${CPACK_HANG2WAV_LICENSE}" "${licenses}/LICENSE")
  # rpmbuild clamps the files' times to SOURCE_DATE_EPOCH, but leaves older
  # ones (a manual page made before the commit): all get that time.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
  run(touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${entries})
endif()
