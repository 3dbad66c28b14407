# `cmake --install` into a prefix under the build folder: every file the
# installation promises is there, the desktop entry validates and opens the
# picture types the program reads, the manual pages of bilateral-filter and
# bf-fxc list exactly the options of the installed programs' --help, and the
# installed program, run from an unrelated folder, finds its media in
# <prefix>/share/bilateral-filter/media (and fails with exit code 4 once they
# are gone, so it cannot have found them anywhere else).
#
#   cmake -DBUILD_DIR=<build> -DWORK=<scratch folder> -DCOMPILED_MEDIA_DIR=<dir>
#         -P install_run.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR WORK COMPILED_MEDIA_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install_run.cmake: ${var} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/installed_program.cmake")

file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix/usr")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "cmake --install failed (${code}):\n${err}")
endif()

set(expected
  bin/bilateral-filter
  bin/bf-fxc
  share/bilateral-filter/media/main.fx
  share/bilateral-filter/media/room.x
  share/bilateral-filter/media/vesel.x
  share/bilateral-filter/media/room.bmp
  share/bilateral-filter/media/vesel.bmp
  share/applications/bilateral-filter.desktop
  share/icons/hicolor/48x48/apps/bilateral-filter.png
  share/icons/hicolor/128x128/apps/bilateral-filter.png
  share/icons/hicolor/256x256/apps/bilateral-filter.png
  share/man/man1/bilateral-filter.1.gz
  share/man/man1/bf-fxc.1.gz
  share/doc/bilateral-filter/README.md
  share/doc/bilateral-filter/docs/ARCHITECTURE.md
  share/doc/bilateral-filter/docs/BENCHMARKS.md
  share/doc/bilateral-filter/docs/EFFECTS.md
  share/doc/bilateral-filter/docs/OPTIONS.md
  share/doc/bilateral-filter/docs/REF.md
  share/doc/bilateral-filter/copyright
  share/doc/bilateral-filter/third-party-licences)
foreach(f IN LISTS expected)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "the installation has no ${f} (under ${prefix})")
  endif()
endforeach()
file(READ "${prefix}/share/doc/bilateral-filter/copyright" copyright)
if(NOT copyright MATCHES "License: Expat\n Permission is hereby granted")
  message(FATAL_ERROR "share/doc/bilateral-filter/copyright does not hold the project's licence")
endif()
file(READ "${prefix}/share/doc/bilateral-filter/third-party-licences" third)
foreach(pkg libsdl2-2.0-0 libepoxy0 libstb-dev)
  if(NOT third MATCHES "\n${pkg}\n")
    message(FATAL_ERROR "third-party-licences has no section for ${pkg}")
  endif()
endforeach()

# "Open With": the entry hands the program one file, of the types it reads.
file(READ "${prefix}/share/applications/bilateral-filter.desktop" entry)
string(REGEX MATCH "\nExec=[^\n]*" exec "${entry}")
string(REGEX MATCH "\nMimeType=[^\n]*" mime "${entry}")
if(NOT exec STREQUAL "\nExec=bilateral-filter %f")
  message(FATAL_ERROR "the desktop entry's ${exec} does not pass the file it opens (%f)")
endif()
foreach(type image/png image/jpeg image/bmp image/x-tga)
  if(NOT mime MATCHES "[=;]${type};")
    message(FATAL_ERROR "the desktop entry's '${mime}' lacks ${type}")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${prefix}/share/applications/bilateral-filter.desktop"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code STREQUAL "0" OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
else()
  message(STATUS "NOTICE: desktop-file-validate not found (package desktop-file-utils); desktop entry not validated")
endif()

# Each manual page against its program's --help: one tagged paragraph per
# option line, in the same order.
foreach(program bilateral-filter bf-fxc)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0 "${prefix}/bin/${program}" --help
    OUTPUT_VARIABLE help RESULT_VARIABLE code)
  execute_process(COMMAND gzip -dc "${prefix}/share/man/man1/${program}.1.gz" OUTPUT_VARIABLE man
    RESULT_VARIABLE gz)
  if(NOT code STREQUAL "0" OR NOT gz STREQUAL "0")
    message(FATAL_ERROR "${program} --help ended with ${code}, gzip -dc with ${gz}")
  endif()
  string(REGEX MATCHALL "\n  -[-]?[A-Za-z][A-Za-z-]*" help_names "${help}")
  list(TRANSFORM help_names REPLACE "\n  " "")
  list(TRANSFORM help_names REPLACE "-" "\\\\-")
  string(REGEX REPLACE ".*\n\\.SH OPTIONS\n" "" options "${man}")
  string(REGEX REPLACE "\n\\.SH .*" "" options "${options}")
  string(REGEX MATCHALL "\\.TP\n\\.B \\\\-[\\\\A-Za-z-]*[A-Za-z]" man_names "${options}")
  list(TRANSFORM man_names REPLACE "\\.TP\n\\.B " "")
  if(NOT help_names STREQUAL man_names OR help_names STREQUAL "")
    message(FATAL_ERROR "the manual page's options are not those of ${program} --help:\n"
      "  --help:      ${help_names}\n  manual page: ${man_names}")
  endif()
endforeach()

bf_expect_runs("${prefix}/bin/bilateral-filter" "${WORK}")

# Without the installed effect file the program must stop with the media
# code; were another copy anywhere on its search path, it would run on.
if(EXISTS "${COMPILED_MEDIA_DIR}/main.fx")
  message(STATUS "NOTICE: ${COMPILED_MEDIA_DIR}/main.fx exists on this machine; the run without the installed media is left out")
else()
  file(REMOVE "${prefix}/share/bilateral-filter/media/main.fx")
  bf_run_installed("${prefix}/bin/bilateral-filter" "${WORK}" code)
  if(NOT code STREQUAL "4")
    message(FATAL_ERROR "without its installed main.fx the program ended with ${code}, not 4 "
      "(media not found): it found media outside its installation\n${code_STDERR}")
  endif()
endif()
