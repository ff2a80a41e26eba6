# SPDX-License-Identifier: MIT
# The program is built with the hardening Debian gives its packages, on ELF
# systems: buffer overflow checks in the C library's functions where the
# compiler can see the buffer's size (_FORTIFY_SOURCE, which needs
# optimisation, so not in Debug builds), stack protectors in functions with
# arrays or address-taken locals, a position-independent executable, and
# relocations resolved at start-up and then made read-only (RELRO, BIND_NOW).
# The static program (static_link.cmake, in HANG2WAV_EXTRA_PROGRAMS) gets
# the same. Sanitizer and fuzz builds go without: they bring checks of their own.
option(HANG2WAV_HARDENING "Build the program with the usual hardening flags" ON)
if(NOT HANG2WAV_HARDENING OR WIN32 OR APPLE OR HANG2WAV_SANITIZE OR HANG2WAV_FUZZ)
  return()
endif()
include(CheckPIESupported)
check_pie_supported()
foreach(target hang2wav hang2wav_core ${HANG2WAV_EXTRA_PROGRAMS})
  if(target STREQUAL HANG2WAV_STATIC_TARGET)
    # Compiled as for a PIE, linked by static_link.cmake's option alone: the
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
foreach(target hang2wav ${HANG2WAV_EXTRA_PROGRAMS})
  target_link_options(${target} PRIVATE LINKER:-z,relro,-z,now)
endforeach()
