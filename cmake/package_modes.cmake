# SPDX-License-Identifier: MIT
# The modes of what a package holds, whatever the umask of whoever runs
# cpack: the files the install and debian_files.cmake write, and the folders
# cmake creates, would otherwise get the umask's modes (0700 folders under a
# umask of 077, a package whose manual nobody else could read).
# Run by cpack twice:
#   - before it packs (CPACK_PRE_BUILD_SCRIPTS, after debian_files.cmake):
#     the staging tree gets 0755 for folders and programs (bin/*, *.exe),
#     0644 for everything else;
#   - after (CPACK_POST_BUILD_SCRIPTS), for a .deb: its three ar members,
#     which cpack writes with its files' modes, get 0644, as dpkg-deb gives
#     them. The headers are plain ASCII, so they are read with file(READ) and
#     patched in place with dd.
if(DEFINED CPACK_PACKAGE_FILES)
  if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
  endif()
  foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    file(READ "${deb}" magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
      message(FATAL_ERROR "${deb} is not an ar archive")
    endif()
    file(SIZE "${deb}" size)
    set(offset 8)
    while(offset LESS size)
      # A member's header: name 16, time 12, owner 6, group 6, mode 8, size
      # 10 bytes, then "`\n"; its data is padded to an even length.
      file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
      string(SUBSTRING "${header}" 40 8 mode)
      string(SUBSTRING "${header}" 48 10 length)
      string(SUBSTRING "${header}" 58 2 end)
      string(STRIP "${length}" length)
      if(NOT end STREQUAL "`\n" OR NOT length MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
      endif()
      if(NOT mode STREQUAL "100644  ")
        math(EXPR mode_offset "${offset} + 40")
        execute_process(COMMAND printf "100644  "
                        COMMAND dd "of=${deb}" bs=1 seek=${mode_offset} conv=notrunc status=none
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
          message(FATAL_ERROR "setting the mode of a member of ${deb}: ${result}")
        endif()
      endif()
      math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
    endwhile()
  endforeach()
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
foreach(entry IN LISTS entries ITEMS .)
  if(IS_DIRECTORY "${root}/${entry}" OR entry MATCHES "(^|/)bin/[^/]+$|\\.exe$")
    file(CHMOD "${root}/${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                       WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${root}/${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
