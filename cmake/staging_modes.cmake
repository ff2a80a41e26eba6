# SPDX-License-Identifier: MIT
# The modes of what a package holds, whatever the umask of whoever runs
# cpack. The files the install and debian_files.cmake write, and the folders
# cmake creates, would otherwise get the umask's modes (0700 folders under a
# umask of 077: a package whose manual nobody else could read). Folders and
# programs (bin/*, *.exe) get 0755, everything else 0644.
# Run by cpack before it packs (CPACK_PRE_BUILD_SCRIPTS, after
# debian_files.cmake) on its staging tree; package_post_build.cmake includes
# it for the function alone.

function(hang2wav_set_modes root)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
  foreach(entry IN LISTS entries ITEMS .)
    if(IS_DIRECTORY "${root}/${entry}" OR entry MATCHES "(^|/)bin/[^/]+$|\\.exe$")
      file(CHMOD "${root}/${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                 WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${root}/${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endfunction()

if(NOT DEFINED CPACK_PACKAGE_FILES) # not yet packed
  hang2wav_set_modes("${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
