# SPDX-License-Identifier: MIT
# For the scripts cpack runs: run(COMMAND ARG...) runs a command and stops
# cpack, naming the command and showing its output, when it fails.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${result}\n${output}")
  endif()
endfunction()
