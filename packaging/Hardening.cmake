# SPDX-License-Identifier: GPL-3.0-or-later
# Release and package builds get the hardening Debian builds its own packages
# with: the flags come from dpkg-buildflags (fortified functions, stack
# protector, format checks, RELRO and immediate binding), so they follow the
# distribution's choice instead of a copy of it here. PIE comes from
# position-independent code, which the whole tree is built as.
#
# Debug builds stay as they are (fortification needs optimisation), and so do
# the fuzzing builds, whose sanitizers replace these checks.
if(NOT DORVIK_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
    set(_dorvik_hardening_compile "")
    set(_dorvik_hardening_link "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        continue()
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      foreach(flag IN LISTS flags)
        # Only the hardening: optimisation, debug information and path
        # mapping stay with the build type.
        if(flag MATCHES "^-D_FORTIFY_SOURCE=|^-fstack-protector|^-fstack-clash-protection$|^-fcf-protection|^-Wformat|^-Werror=format-security$")
          list(APPEND _dorvik_hardening_compile "${flag}")
        elseif(flag MATCHES "^-Wl,-z,(relro|now)$")
          list(APPEND _dorvik_hardening_link "${flag}")
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES _dorvik_hardening_compile)
    list(REMOVE_DUPLICATES _dorvik_hardening_link)
    add_compile_options(${_dorvik_hardening_compile})
    add_link_options(${_dorvik_hardening_link})
    include(CheckPIESupported)
    check_pie_supported()
    message(STATUS "Hardening: ${_dorvik_hardening_compile} ${_dorvik_hardening_link} PIE")
  endif()
endif()
