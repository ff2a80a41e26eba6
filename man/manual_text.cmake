# SPDX-License-Identifier: MIT
# Renders the manual page as plain ASCII text, for systems without man(1).
# Usage: cmake -DGROFF=groff -DPAGE=hang2wav.1 -DOUTPUT=hang2wav.txt -P manual_text.cmake
# Run by the build in a Windows build (the manual_text target, CMakeLists.txt here).
# grotty's -c gives plain characters instead of escape sequences, and -b -o -u
# drop the overstriking it would use for bold and underlined text instead.
# groff's warnings fail it too: they go to standard error with status 0.
# Written beside OUTPUT first, so that a failed run leaves no OUTPUT newer
# than the page for the next build to take as done.
execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou "${PAGE}" OUTPUT_FILE "${OUTPUT}.new"
                ERROR_VARIABLE errors COMMAND_ERROR_IS_FATAL ANY)
if(errors)
  message(FATAL_ERROR "${GROFF} on ${PAGE}: ${errors}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
