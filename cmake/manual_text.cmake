# SPDX-License-Identifier: MIT
# Renders the manual page as plain ASCII text, for systems without man(1).
# Usage: cmake -DGROFF=groff -DPAGE=hang2wav.1 -DOUTPUT=hang2wav.txt -P manual_text.cmake
# grotty's -c gives plain characters instead of escape sequences, and -b -o -u
# drop the overstriking it would use for bold and underlined text instead.
execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou "${PAGE}" OUTPUT_FILE "${OUTPUT}"
                ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR errors)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${GROFF} on ${PAGE} failed (${result}): ${errors}")
endif()
