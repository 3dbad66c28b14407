# Writes the manual page from its template and the program's own --help, and
# a gzip-compressed copy beside it (the form installed).
#
#   cmake -DPROGRAM=<bilateral-filter> -DTEMPLATE=<bilateral-filter.1.in>
#         -DOUTPUT=<bilateral-filter.1> -DBF_VERSION=<version>
#         [-DSTYLE=tool] -P manpage.cmake
#
# An option line of --help is two blanks, the option (several spellings are
# joined by ", "), blanks and its description; each becomes a tagged paragraph.
# Any other line after the first is text of the section. The lines after
# "Keys and mouse in the window:" make the KEYS section: two blanks, the key
# (words apart by single blanks), two or more blanks and what it does.
#
# STYLE=tool (bf-fxc's --help): an option line is two blanks, the option and
# an upper-case argument ("-T TARGET"), two or more blanks and its
# description, which lines indented further continue; the template says
# everything else, so other lines are left out and there is no KEYS section.
cmake_minimum_required(VERSION 3.25)
foreach(var PROGRAM TEMPLATE OUTPUT BF_VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "manpage.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --help
  OUTPUT_VARIABLE help ERROR_VARIABLE help_err RESULT_VARIABLE code)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "manpage.cmake: ${PROGRAM} --help ended with ${code}: ${help_err}")
endif()

# roff: a backslash is \e, a minus sign \-, and a line must not begin with a
# control character.
function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE ";" "\\;" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(options "")
set(keys "")
set(count 0)
set(first TRUE)
set(in_keys FALSE)
set(pending "")
foreach(line IN LISTS lines)
  if(STYLE STREQUAL "tool")
    if(first)
      set(first FALSE)
    elseif(line MATCHES "^  (-[^ ]+( [A-Z][A-Z=_.]*)?)  +(.*)$")
      string(APPEND options "${pending}")
      set(opt "${CMAKE_MATCH_1}")
      set(what "${CMAKE_MATCH_3}")
      roff_escape("${opt}" opt)
      roff_escape("${what}" what)
      string(REGEX REPLACE " ([A-Z][A-Z=_.]*)$" " \\\\fI\\1\\\\fB" opt "${opt}")
      set(pending ".TP\n.B ${opt}\n${what}\n")
      math(EXPR count "${count} + 1")
    elseif(NOT pending STREQUAL "" AND line MATCHES "^     +(.*)$")
      roff_escape("${CMAKE_MATCH_1}" more)
      string(REGEX REPLACE "\n$" " ${more}\n" pending "${pending}")
    else()
      string(APPEND options "${pending}")
      set(pending "")
    endif()
    continue()
  endif()
  if(first)
    set(first FALSE) # "Usage: ...": the SYNOPSIS says it
    continue()
  endif()
  if(line STREQUAL "")
    continue()
  endif()
  if(line STREQUAL "Keys and mouse in the window:")
    set(in_keys TRUE)
    continue()
  endif()
  if(in_keys)
    if(NOT line MATCHES "^  ([^ ]+( [^ ]+)*)  +(.*)$")
      message(FATAL_ERROR "manpage.cmake: a key line of --help has no key and description: '${line}'")
    endif()
    set(key "${CMAKE_MATCH_1}")
    set(what "${CMAKE_MATCH_3}")
    roff_escape("${key}" key)
    roff_escape("${what}" what)
    string(APPEND keys ".TP\n.B ${key}\n${what}\n")
    continue()
  endif()
  if(line MATCHES "^  (-[^ ,]*(, -[^ ,]*)*) +(.*)$")
    set(opt "${CMAKE_MATCH_1}")
    set(what "${CMAKE_MATCH_3}")
    roff_escape("${opt}" opt)
    roff_escape("${what}" what)
    # <value> placeholders in italics.
    string(REGEX REPLACE "<([^>]+)>" "\\\\fI\\1\\\\fB" opt "${opt}")
    string(APPEND options ".TP\n.B ${opt}\n${what}\n")
    math(EXPR count "${count} + 1")
  else()
    string(STRIP "${line}" line)
    roff_escape("${line}" line)
    string(APPEND options "${line}\n.PP\n")
  endif()
endforeach()
string(APPEND options "${pending}")
if(count EQUAL 0)
  message(FATAL_ERROR "manpage.cmake: no option lines in the output of ${PROGRAM} --help")
endif()
if(keys STREQUAL "" AND NOT STYLE STREQUAL "tool")
  message(FATAL_ERROR "manpage.cmake: no key lines in the output of ${PROGRAM} --help")
endif()
string(REGEX REPLACE "\n$" "" options "${options}")
string(REGEX REPLACE "\n$" "" keys "${keys}")

set(BF_MAN_OPTIONS "${options}")
set(BF_MAN_KEYS "${keys}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
execute_process(COMMAND gzip -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE code)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "manpage.cmake: gzip failed (${code})")
endif()
