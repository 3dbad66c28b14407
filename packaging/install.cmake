# `make install`: cmake --install into DESTDIR+PREFIX, and the record of what
# it put there for `make uninstall` (install_manifest.cmake). The files come
# from a first install into a scratch folder under the build tree, so the
# folders the real install is about to make are known before it makes them.
#
#   cmake -DBUILD_DIR=<build> -DPREFIX=<prefix> [-DDESTDIR=<staging folder>]
#         -P install.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/install_manifest.cmake")
bf_manifest_arguments(install.cmake)
get_filename_component(abs_prefix "${PREFIX}" ABSOLUTE)
set(scratch "${manifest}.scratch")
file(REMOVE_RECURSE "${scratch}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${scratch}"
    "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${abs_prefix}"
  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "install.cmake: the install into ${scratch} failed (${code}):\n${err}")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES FALSE RELATIVE "${scratch}${abs_prefix}" "${scratch}${abs_prefix}/*")
file(REMOVE_RECURSE "${scratch}")
list(SORT staged)

# The folders this install makes: those of the files' paths not there yet.
# A record of an earlier install into the same prefix keeps its own.
set(files "")
set(dirs "")
if(EXISTS "${manifest}")
  file(STRINGS "${manifest}" old)
  foreach(line IN LISTS old)
    if(line MATCHES "^file (.*)$")
      list(APPEND files "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^dir (.*)$")
      list(APPEND dirs "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
foreach(rel IN LISTS staged)
  list(APPEND files "${root}/${rel}")
  get_filename_component(d "${root}/${rel}" DIRECTORY)
  while(NOT d STREQUAL root AND NOT IS_DIRECTORY "${d}")
    list(APPEND dirs "${d}")
    get_filename_component(d "${d}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES files)
list(REMOVE_DUPLICATES dirs)

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${DESTDIR}"
    "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${abs_prefix}"
  RESULT_VARIABLE code)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "install.cmake: cmake --install failed (${code})")
endif()

set(text "prefix ${root}\n")
foreach(f IN LISTS files)
  string(APPEND text "file ${f}\n")
endforeach()
foreach(d IN LISTS dirs)
  string(APPEND text "dir ${d}\n")
endforeach()
file(WRITE "${manifest}.tmp" "${text}")
file(RENAME "${manifest}.tmp" "${manifest}")
message(STATUS "make uninstall PREFIX=${PREFIX}: removes what the record ${manifest} lists")
