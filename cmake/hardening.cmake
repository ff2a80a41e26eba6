# SPDX-License-Identifier: MIT
# The program is built with the hardening Debian gives its packages, on ELF
# systems: buffer overflow checks in the C library's functions where the
# compiler can see the buffer's size (_FORTIFY_SOURCE, which needs
# optimisation, so not in Debug builds), stack protectors in functions with
# arrays or address-taken locals, a position-independent executable, and
# relocations resolved at start-up and then made read-only (RELRO, BIND_NOW).
# The static program (static_program.cmake) gets the same. Sanitizer and
# fuzz builds go without: they bring checks of their own.
if(NOT HANG2WAV_HARDENING OR WIN32 OR APPLE OR HANG2WAV_SANITIZE OR HANG2WAV_FUZZ)
  return()
endif()
include(CheckPIESupported)
check_pie_supported()
set(programs hang2wav)
if(TARGET hang2wav_static)
  list(APPEND programs hang2wav_static)
endif()
foreach(target hang2wav_core ${programs})
  if(target STREQUAL "hang2wav_static")
    # Compiled as for a PIE, linked by static_program.cmake's option alone: the
    # -pie that POSITION_INDEPENDENT_CODE adds would override -static-pie
    # (g++), or go unused beside it (clang, a warning).
    target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  else()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  # -U first: a compiler may define _FORTIFY_SOURCE itself, with another level.
  target_compile_options(${target} PRIVATE -fstack-protector-strong
                         "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endforeach()
foreach(target IN LISTS programs)
  target_link_options(${target} PRIVATE LINKER:-z,relro,-z,now)
endforeach()
