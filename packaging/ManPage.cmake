# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DSCDOC=<scdoc> -DIN=<page.1.scd> -DOUT=<page.1> -DVERSION=<x.y.z>
#       -DNEWS=<NEWS.md> -P ManPage.cmake
#
# A manual page rendered from its scdoc source in packaging/man. The page's
# date is SOURCE_DATE_EPOCH when it is set, else the date of the newest
# release in NEWS.md, so the page is the same from any build folder and on
# any day. tests/package/tst_manpages checks that each page and its
# program's --help name the same options.
cmake_minimum_required(VERSION 3.25)
if(NOT SCDOC)
  message(FATAL_ERROR "scdoc renders the manual pages: scripts/install-deps build installs it")
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  file(STRINGS "${NEWS}" releases REGEX "^## [0-9]" ENCODING UTF-8)
  list(GET releases 0 newest)
  if(NOT newest MATCHES "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
    message(FATAL_ERROR "no release date in the first release heading of ${NEWS}: ${newest}")
  endif()
  set(date "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3}")
  # Days since 1970 by the civil calendar (Howard Hinnant's days_from_civil).
  set(y ${CMAKE_MATCH_1})
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  if(m GREATER 2)
    math(EXPR mp "${m} - 3")
  else()
    math(EXPR mp "${m} + 9")
  endif()
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR epoch "${days} * 86400")
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
file(READ "${IN}" source)
string(REPLACE "@VERSION@" "${VERSION}" source "${source}")
get_filename_component(name "${OUT}" NAME)
set(versioned "${OUT}.scd")
file(WRITE "${versioned}" "${source}")
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${versioned}" OUTPUT_FILE "${OUT}"
                RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scdoc could not render ${IN}: ${errors}")
endif()
