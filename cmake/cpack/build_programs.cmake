# SPDX-License-Identifier: MIT
# Included by cpack's project config file (packaging.cmake), once per
# generator: before a binary package is packed, builds the program, which
# brings what is installed with it (the manual page; in a Windows build its
# text too), and on Linux the static program (CPACK_HANG2WAV_STATIC_TARGET,
# which stage_tree.cmake puts into the archive and the .rpm), so that the
# package holds the sources' current state. The tests are not built
# (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY keeps cpack's preinstall step from
# building everything).
# Set by the includer: hang2wav_cmake, hang2wav_build_dir.
set(config_option "")
if(CPACK_BUILD_CONFIG)
  set(config_option --config "${CPACK_BUILD_CONFIG}")
endif()
execute_process(COMMAND "${hang2wav_cmake}" --build "${hang2wav_build_dir}" --target hang2wav
                        ${CPACK_HANG2WAV_STATIC_TARGET} ${config_option} COMMAND_ERROR_IS_FATAL ANY)
