# Writes the package's copyright file (the project's own licence, in Debian's
# machine-readable form) and third-party-licences: the copyright file of every
# Debian package whose shared libraries the program links, and of the packages
# whose headers are compiled into it, found through dpkg.
#
#   cmake -DPROGRAM=<bilateral-filter> -DLICENSE=<LICENSE> -DOUT_DIR=<folder>
#         "-DCOMPILED_IN=<header>;<header>..." -P licences.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var PROGRAM LICENSE OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "licences.cmake: ${var} is not set")
  endif()
endforeach()

# The libraries the program names itself (its NEEDED entries), resolved to
# the files the loader would take; the libraries those pull in are their
# packages' own dependencies, each with its copyright file on the system.
find_program(READELF readelf REQUIRED)
execute_process(COMMAND "${READELF}" -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE code)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "licences.cmake: readelf -d ${PROGRAM} failed (${code})")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
list(TRANSFORM needed REPLACE "Shared library: \\[([^]]+)\\]" "\\1")
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${PROGRAM}"
  RESOLVED_DEPENDENCIES_VAR all_libs
  UNRESOLVED_DEPENDENCIES_VAR missing)
if(missing)
  message(FATAL_ERROR "licences.cmake: ${PROGRAM} needs libraries that are not found: ${missing}")
endif()
set(libs "")
foreach(lib IN LISTS all_libs)
  get_filename_component(name "${lib}" NAME)
  if(name IN_LIST needed)
    list(APPEND libs "${lib}")
  endif()
endforeach()

# dpkg records a file under the path its package ships it at, which on a
# merged-/usr system may be the /usr or the root form of the path we see.
set(paths "")
foreach(f IN LISTS libs COMPILED_IN)
  file(REAL_PATH "${f}" real)
  foreach(p "${f}" "${real}")
    list(APPEND paths "${p}")
    if(p MATCHES "^/usr(/.*)$")
      list(APPEND paths "${CMAKE_MATCH_1}")
    else()
      list(APPEND paths "/usr${p}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES paths)

find_program(DPKG dpkg-query)
set(packages "")
if(DPKG)
  execute_process(COMMAND "${DPKG}" -S ${paths} OUTPUT_VARIABLE owners ERROR_QUIET)
  string(REPLACE "\n" ";" owners "${owners}")
  foreach(line IN LISTS owners)
    if(line MATCHES "^([^:, ]+)(:[^:]+)?: ")
      list(APPEND packages "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
endif()

set(text "Third-party licences\n====================\n\n")
string(APPEND text "bilateral-filter links the shared libraries of the Debian packages below and\n")
string(APPEND text "compiles in headers of some of them (stb's image writer). Each package's\n")
string(APPEND text "copyright file follows as Debian ships it.\n")
if(NOT packages)
  string(APPEND text "\n(No package database was found when this was made: see the libraries'\nown distributions.)\n")
  message(WARNING "licences.cmake: no Debian package found for the program's libraries")
endif()
foreach(pkg IN LISTS packages)
  set(copyright "/usr/share/doc/${pkg}/copyright")
  if(EXISTS "${copyright}")
    file(READ "${copyright}" body)
  else()
    set(body "(${copyright} is missing on the machine that built this package.)\n")
  endif()
  string(APPEND text "\n\n======================================================================\n")
  string(APPEND text "${pkg}\n")
  string(APPEND text "======================================================================\n\n${body}")
endforeach()
file(WRITE "${OUT_DIR}/third-party-licences.new" "${text}")
file(COPY_FILE "${OUT_DIR}/third-party-licences.new" "${OUT_DIR}/third-party-licences" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_DIR}/third-party-licences.new")

# The project's own copyright in Debian's machine-readable format.
file(READ "${LICENSE}" licence)
string(REGEX MATCH "Copyright \\(c\\) [^\n]*" holder "${licence}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${holder}")
string(REPLACE "Permission is hereby" "PERMISSIONSTART" licence_body "${licence}")
string(REGEX REPLACE "^.*PERMISSIONSTART" "Permission is hereby" licence_body "${licence_body}")
# Each line of the licence text is indented; blank lines become " .".
string(REGEX REPLACE "\n$" "" licence_body "${licence_body}")
string(REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REPLACE "\n" "\n " licence_body "${licence_body}")
file(WRITE "${OUT_DIR}/copyright.new"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: bilateral-filter
Comment: The libraries the program loads and the headers compiled into it
 have their own licences, collected in
 /usr/share/doc/bilateral-filter/third-party-licences.

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${licence_body}
")
file(COPY_FILE "${OUT_DIR}/copyright.new" "${OUT_DIR}/copyright" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_DIR}/copyright.new")
