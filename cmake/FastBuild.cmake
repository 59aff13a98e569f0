# The build's two speed-ups, set in one place for every target of the tree:
#
# - Precompiled Qt headers. Nearly every file of Dorvik, and every test,
#   starts by reading the same Qt headers; parsing them once per kind of
#   target instead of once per file is most of a cold build's saving. Four
#   host targets compile them (QtCore+QtGui, and the same with QtWidgets,
#   each for libraries and for programs, whose code differs by -fPIC and
#   -fPIE); every other target reuses the host that matches what it links.
#   The hosts carry only Qt's own definitions, so GCC accepts their headers
#   for any target that links at least the same Qt modules; where it would
#   not, it reads the real headers instead, so a mismatch costs time, never
#   correctness. No QtTest header is precompiled: qtest.h picks the
#   application class of QTEST_MAIN from the Qt modules a test links.
#   The headers the hosts precompile are only Qt's, so a layer still cannot
#   include a header of a layer above it.
# - Unity builds of the libraries and programs with many source files: their
#   files are compiled a few at a time as one unit, each unit reading the
#   headers once.
#
# DORVIK_FAST_BUILD=OFF turns both off (to check that every file still
# includes what it uses).
option(DORVIK_FAST_BUILD "Precompiled Qt headers and unity builds" ON)

# Files whose file-local helpers share a name with another file's of the same
# target are compiled on their own (a unity unit would see both). A new
# collision shows as a "redefinition" error: add the file here, or rename
# the helper.
set(DORVIK_UNITY_ALONE
  network/PdiRecords.cpp
  serial/SerialActionEngine.cpp
  tools/basesim/NetModule.cpp
  app/AccTab.cpp app/BaseTab.cpp app/TrainTab.cpp app/RouteTab.cpp app/SwitchTab.cpp
  app/frmConfigConnections.cpp)

set(DORVIK_PCH_GUI <QtCore> <QtGui>)
set(DORVIK_PCH_WIDGETS <QtCore> <QtGui> <QtWidgets>)

function(_dorvik_pch_hosts)
  set(source "${CMAKE_BINARY_DIR}/pch/pch.cpp")
  file(WRITE "${source}.in" "// Compiles the precompiled Qt headers that the other targets reuse.\n")
  configure_file("${source}.in" "${source}" COPYONLY)
  set(main "${CMAKE_BINARY_DIR}/pch/pch-main.cpp")
  file(WRITE "${main}.in" "int main() { return 0; }\n")
  configure_file("${main}.in" "${main}" COPYONLY)
  foreach(kind gui widgets)
    if(kind STREQUAL "gui")
      set(qt Qt6::Core Qt6::Gui)
      set(headers ${DORVIK_PCH_GUI})
    else()
      set(qt Qt6::Core Qt6::Gui Qt6::Widgets)
      set(headers ${DORVIK_PCH_WIDGETS})
    endif()
    add_library(dorvik_pch_${kind}_lib STATIC EXCLUDE_FROM_ALL "${source}")
    add_executable(dorvik_pch_${kind}_exe EXCLUDE_FROM_ALL "${main}")
    foreach(host dorvik_pch_${kind}_lib dorvik_pch_${kind}_exe)
      target_link_libraries(${host} PRIVATE ${qt})
      target_precompile_headers(${host} PRIVATE ${headers})
      set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF UNITY_BUILD OFF)
    endforeach()
  endforeach()
endfunction()

# Every library a target links, directly or through the libraries it links.
function(_dorvik_link_closure target out)
  get_property(known GLOBAL PROPERTY _dorvik_closure_${target} SET)
  if(known)
    get_property(result GLOBAL PROPERTY _dorvik_closure_${target})
    set(${out} "${result}" PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY _dorvik_closure_${target} "")
  set(result "")
  get_target_property(type ${target} TYPE)
  set(direct "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND direct ${own})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND direct ${iface})
  endif()
  foreach(lib IN LISTS direct)
    if(lib MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(lib "${CMAKE_MATCH_1}")
    endif()
    if(lib MATCHES "\\$<" OR NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      set(lib ${aliased})
    endif()
    list(APPEND result ${lib})
    _dorvik_link_closure(${lib} more)
    list(APPEND result ${more})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set_property(GLOBAL PROPERTY _dorvik_closure_${target} "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(_dorvik_targets_of dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _dorvik_targets_of(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

# Called once, after every folder has added its targets.
function(dorvik_fast_build)
  if(NOT DORVIK_FAST_BUILD OR DORVIK_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  _dorvik_pch_hosts()
  _dorvik_targets_of(${CMAKE_SOURCE_DIR} targets)
  # ccache caches files built with a precompiled header only when it may
  # overlook the header's macros and timestamps (both come from Qt's
  # headers, which do not change under a build).
  set(launcher "${CMAKE_CXX_COMPILER_LAUNCHER}")
  if(launcher MATCHES "ccache" AND NOT DEFINED ENV{CCACHE_SLOPPINESS})
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${launcher})
  else()
    set(launcher "")
  endif()
  if(launcher)
    foreach(kind gui widgets)
      set_target_properties(dorvik_pch_${kind}_lib dorvik_pch_${kind}_exe PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
    endforeach()
  endif()
  foreach(target IN LISTS targets)
    if(target MATCHES "^dorvik_pch_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(suffix exe)
    elseif(type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
      set(suffix lib)
    else()
      continue() # shared libraries keep their hidden visibility to themselves
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(opt_out ${target} DISABLE_PRECOMPILE_HEADERS)
    if(own OR reused OR opt_out)
      continue()
    endif()
    _dorvik_link_closure(${target} libs)
    if("Qt6::Widgets" IN_LIST libs)
      set(kind widgets)
    elseif("Qt6::Gui" IN_LIST libs)
      set(kind gui)
    else()
      continue()
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM dorvik_pch_${kind}_${suffix})
    if(launcher)
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
    endif()

    # Unity only where a target has enough files to batch.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count GREATER_EQUAL 6)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      get_target_property(dir ${target} SOURCE_DIR)
      foreach(file IN LISTS DORVIK_UNITY_ALONE)
        set_source_files_properties(${CMAKE_SOURCE_DIR}/${file} DIRECTORY ${dir}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endforeach()
    endif()
  endforeach()
endfunction()
