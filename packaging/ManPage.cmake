# cmake -DPROGRAM=<path> -DNAME=<name> -DSUMMARY=<one line> -DVERSION=<x.y.z>
#       -DOUT=<file.1> [-DCOMMANDS=ON] [-DEXTRA=<roff file>] -P ManPage.cmake
#
# A manual page made from the program's own --help, at build time, so the
# page says what the program says. With COMMANDS=ON the program is a command
# table (dorvik-cli): every command listed under "Commands:" gets a section
# of its own from `PROGRAM help COMMAND`. EXTRA holds hand-written sections
# (FILES, ENVIRONMENT, SEE ALSO) appended as they are.

function(run_help out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} ${ARGN}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} failed (${rc}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Help text as roff: kept line for line (the help is laid out for a
# terminal already), with roff's control characters made plain.
function(roff_block text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

run_help(help --help)
string(TOUPPER "${NAME}" title)
set(page ".\\\" Made from '${NAME} --help' when the program was built; do not edit.\n")
string(APPEND page ".TH ${title} 1 \"\" \"Dorvik ${VERSION}\" \"User Commands\"\n")
string(REPLACE "-" "\\-" roff_name "${NAME}")
string(APPEND page ".SH NAME\n${roff_name} \\- ${SUMMARY}\n")
roff_block("${help}" block)
string(APPEND page ".SH DESCRIPTION\n${block}")

if(COMMANDS)
  string(REPLACE "\n" ";" lines "${help}")
  set(in_commands OFF)
  set(names "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "Commands:")
      set(in_commands ON)
    elseif(in_commands AND line MATCHES "^  ([a-z][a-z0-9-]*)  ")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(in_commands AND NOT line MATCHES "^  ")
      set(in_commands OFF)
    endif()
  endforeach()
  if(names STREQUAL "")
    message(FATAL_ERROR "${NAME} --help lists no commands")
  endif()
  string(APPEND page ".SH COMMANDS\n")
  foreach(command IN LISTS names)
    run_help(command_help help ${command})
    roff_block("${command_help}" block)
    string(REPLACE "-" "\\-" roff_command "${command}")
    string(APPEND page ".SS ${roff_command}\n${block}")
  endforeach()
endif()

if(EXTRA)
  file(READ "${EXTRA}" extra)
  string(APPEND page "${extra}")
endif()
file(WRITE "${OUT}" "${page}")
