# SPDX-License-Identifier: MIT
# Run by cpack on the packages it made (CPACK_POST_BUILD_SCRIPTS): what
# cpack writes there that depends on who runs it and where.
#   - A zip lists its members in the order the file system gives them and
#     holds the user and group ids of whoever ran cpack: it is written again
#     by rewrite_zip.py with CPACK_HANG2WAV_PYTHON, members sorted, no owner.
#   - A .deb's Installed-Size adds up the sizes of its folders as the file
#     system reports them (4 KiB each on ext4, less on tmpfs), and its three
#     ar members carry the modes that cpack's umask gives its files. It is
#     unpacked and built again by dpkg-deb, which sorts the members, makes
#     root their owner, dates them SOURCE_DATE_EPOCH, and gives the ar
#     members 0644; Installed-Size is then counted as dpkg-gencontrol does:
#     each file's size rounded up to KiB, and 1 KiB for each folder.
#   - A .tar.gz (the static program archive) lists its members in the file
#     system's order, with the packer's ids, and its gzip header holds the
#     time of packing: it is unpacked and written again by GNU tar, members
#     sorted by name, owned by root, dated SOURCE_DATE_EPOCH, then by gzip -9n;
#     unpacked by a user other than root, its members got that user's umask,
#     so their modes are set again first.
# Hand work, as CMake 3.25's CPack has no such feature: its archive
# generators take no order, owner or mode for their members, and its DEB
# generator counts Installed-Size from the file system's block sizes. From
# CMake 4.3 on, CPACK_ARCHIVE_UID and CPACK_ARCHIVE_GID (policy CMP0206)
# could give the archive's owner; the rest no CMake release documents.
include(${CMAKE_CURRENT_LIST_DIR}/modes.cmake)

# The Installed-Size of the package tree ROOT (its DEBIAN folder aside), in KiB.
function(installed_size root out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
  set(kib 0)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^DEBIAN(/|$)")
    elseif(IS_DIRECTORY "${root}/${entry}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${root}/${entry}" size)
      math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    endif()
  endforeach()
  set(${out} ${kib} PARENT_SCOPE)
endfunction()

if(CPACK_GENERATOR STREQUAL "ZIP" AND CPACK_HANG2WAV_PYTHON)
  foreach(zip IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND "${CPACK_HANG2WAV_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/rewrite_zip.py" "${zip}"
                            "$ENV{SOURCE_DATE_EPOCH}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
elseif(CPACK_GENERATOR STREQUAL "DEB")
  find_program(dpkg_deb dpkg-deb)
  if(NOT dpkg_deb)
    message(FATAL_ERROR "dpkg-deb (package dpkg) is needed to build the .deb again")
  endif()
  foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${dpkg_deb}" --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    installed_size("${tree}" kib)
    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    hang2wav_set_modes("${tree}")
    execute_process(COMMAND "${dpkg_deb}" --root-owner-group -Zgzip -z9 --build "${tree}" "${deb}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endforeach()
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  find_program(gnu_tar NAMES gtar tar)
  foreach(archive IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${archive}.tree")
    file(REMOVE_RECURSE "${tree}")
    file(MAKE_DIRECTORY "${tree}")
    execute_process(COMMAND "${gnu_tar}" -xzf "${archive}" -C "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    hang2wav_set_modes("${tree}")
    file(GLOB top RELATIVE "${tree}" "${tree}/*")
    execute_process(COMMAND "${gnu_tar}" --sort=name --owner=0 --group=0 --numeric-owner
                            "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --format=gnu -C "${tree}" -cf - ${top}
                    COMMAND gzip -9n OUTPUT_FILE "${archive}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endforeach()
endif()
