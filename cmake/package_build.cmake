# SPDX-License-Identifier: MIT
# Included by cpack's project config file (packaging.cmake), once per
# generator: before a binary package is packed, builds the program, which
# brings what is installed with it (the manual page; in a Windows build its
# text too), so that the package holds the sources' current state. The tests
# are not built (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY keeps cpack's preinstall
# step from building everything). The source package needs no build.
# Set by the includer: hang2wav_cmake, hang2wav_build_dir.
if(NOT CPACK_INSTALL_CMAKE_PROJECTS)
  return()
endif()
set(config_option "")
if(CPACK_BUILD_CONFIG)
  set(config_option --config "${CPACK_BUILD_CONFIG}")
endif()
execute_process(COMMAND "${hang2wav_cmake}" --build "${hang2wav_build_dir}" --target hang2wav ${config_option}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building hang2wav before packing it failed (${result}):\n${output}")
endif()
