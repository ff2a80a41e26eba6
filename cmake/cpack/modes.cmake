# SPDX-License-Identifier: MIT
# The modes of what a package holds, whatever the umask of whoever runs
# cpack: folders and programs (bin/*, *.exe) 0755, everything else 0644. The
# files the install and stage_tree.cmake write, and the folders cmake
# creates, would otherwise get the umask's modes (0700 folders under a umask
# of 077: a package whose manual nobody else could read), and so would what
# GNU tar unpacks for a user other than root (repack.cmake).
# Included by stage_tree.cmake and repack.cmake.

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
