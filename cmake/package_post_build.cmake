# SPDX-License-Identifier: MIT
# Run by cpack on the packages it made (CPACK_POST_BUILD_SCRIPTS): what
# cpack writes there that depends on who runs it and where.
#   - A zip lists its members in the order the file system gives them and
#     holds the user and group ids of whoever ran cpack: it is written again
#     by rewrite_zip.py with CPACK_HANG2WAV_PYTHON, members sorted, no owner.
#   - A .deb's three ar members carry the modes that cpack's umask gives its
#     files: they get 0644, as dpkg-deb gives them. The headers are plain
#     ASCII, so they are read with file(READ) and patched in place with dd.
if(CPACK_GENERATOR STREQUAL "ZIP" AND CPACK_HANG2WAV_PYTHON)
  foreach(zip IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND "${CPACK_HANG2WAV_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/rewrite_zip.py" "${zip}"
                            "$ENV{SOURCE_DATE_EPOCH}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "rewrite_zip.py ${zip}: ${result}")
    endif()
  endforeach()
elseif(CPACK_GENERATOR STREQUAL "DEB")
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
endif()
