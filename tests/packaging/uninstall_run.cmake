# `make install` and `make uninstall` (packaging/install.cmake and
# uninstall.cmake, which the Makefile runs) into prefixes under the build
# folder that already hold files and folders of their own: after the
# uninstall every prefix is as it was, path for path and byte for byte, with
# a second install over the first, and with DESTDIR staging. A record that
# names a path outside the prefix removes nothing; without a record nothing
# is removed either.
#
#   cmake -DBUILD_DIR=<build> -DWORK=<scratch folder> -DSOURCE_DIR=<source tree>
#         -P uninstall_run.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR WORK SOURCE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "uninstall_run.cmake: ${var} is not set")
  endif()
endforeach()
include("${SOURCE_DIR}/packaging/install_manifest.cmake")

# Every path below <dir> with its kind, and each file's digest.
function(snapshot dir out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES TRUE RELATIVE "${dir}" "${dir}/*")
  list(SORT entries)
  set(text "")
  foreach(e IN LISTS entries)
    if(IS_DIRECTORY "${dir}/${e}")
      string(APPEND text "dir ${e}\n")
    else()
      file(MD5 "${dir}/${e}" sum)
      string(APPEND text "file ${e} ${sum}\n")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(run script prefix destdir code_var)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${BUILD_DIR} "-DPREFIX=${prefix}" "-DDESTDIR=${destdir}"
      -P "${SOURCE_DIR}/packaging/${script}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${code_var} "${code}" PARENT_SCOPE)
  set(${code_var}_OUT "${out}" PARENT_SCOPE)
endfunction()

function(expect_ok script prefix destdir)
  run(${script} "${prefix}" "${destdir}" code)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "${script} PREFIX=${prefix} DESTDIR=${destdir} failed (${code}):\n${code_OUT}")
  endif()
endfunction()

# A prefix with files and folders of its own, some in the folders the
# install writes to.
function(seed root)
  file(MAKE_DIRECTORY "${root}/share/applications" "${root}/share/icons/hicolor/48x48/apps" "${root}/lib/empty")
  file(WRITE "${root}/bin/other-program" "#!/bin/sh\n")
  file(WRITE "${root}/share/man/man1/other.1.gz" "not ours\n")
  file(WRITE "${root}/share/icons/hicolor/48x48/apps/.hidden" "not ours\n")
endfunction()

file(REMOVE_RECURSE "${WORK}")

# 1. Into a prefix, twice, then out again.
set(prefix "${WORK}/prefix")
seed("${prefix}")
snapshot("${prefix}" before)
expect_ok(install.cmake "${prefix}" "")
expect_ok(install.cmake "${prefix}" "")
foreach(f bin/bilateral-filter bin/bf-fxc share/bilateral-filter/media/main.fx share/man/man1/bf-fxc.1.gz
    share/doc/bilateral-filter/changelog.gz)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "make install put no ${f} under ${prefix}")
  endif()
endforeach()
# cmake's own manifest, rewritten by another install (CPack's, a test's),
# must not matter.
file(WRITE "${BUILD_DIR}/install_manifest.txt" "${prefix}/bin/other-program\n")

# 2. A record naming paths outside the prefix removes nothing.
bf_install_root("" "${prefix}" root)
bf_manifest_file("${BUILD_DIR}/install-manifests" "${root}" manifest)
file(READ "${manifest}" good)
file(WRITE "${WORK}/outside" "not below the prefix\n")
snapshot("${prefix}" installed)
foreach(bad "file ${WORK}/outside" "file ${prefix}/../outside" "dir ${WORK}" "file ${prefix}" "file relative/path")
  file(WRITE "${manifest}" "${good}${bad}\n")
  run(uninstall.cmake "${prefix}" "" code)
  snapshot("${prefix}" now)
  if(code STREQUAL "0" OR NOT EXISTS "${WORK}/outside" OR NOT now STREQUAL installed)
    message(FATAL_ERROR "a record with '${bad}' was not refused whole (exit ${code}):\n${code_OUT}")
  endif()
endforeach()
file(WRITE "${manifest}" "${good}")

expect_ok(uninstall.cmake "${prefix}" "")
snapshot("${prefix}" after)
if(NOT after STREQUAL before)
  message(FATAL_ERROR "after make uninstall the prefix is not as it was:\nbefore:\n${before}\nafter:\n${after}")
endif()

# 3. Without a record (uninstalled already) nothing is removed.
run(uninstall.cmake "${prefix}" "" code)
snapshot("${prefix}" again)
if(code STREQUAL "0" OR NOT again STREQUAL before OR NOT code_OUT MATCHES "no install into")
  message(FATAL_ERROR "an uninstall without a record ended with ${code}:\n${code_OUT}")
endif()

# 4. Staged: DESTDIR=<stage> PREFIX=/usr, out again with the same two.
set(stage "${WORK}/stage")
seed("${stage}/usr")
snapshot("${stage}" before)
expect_ok(install.cmake /usr "${stage}")
if(NOT EXISTS "${stage}/usr/bin/bilateral-filter")
  message(FATAL_ERROR "make install DESTDIR=${stage} PREFIX=/usr put no usr/bin/bilateral-filter there")
endif()
expect_ok(uninstall.cmake /usr "${stage}")
snapshot("${stage}" after)
if(NOT after STREQUAL before)
  message(FATAL_ERROR "after make uninstall DESTDIR=${stage} the stage is not as it was:\nbefore:\n${before}\nafter:\n${after}")
endif()
message(STATUS "make install and make uninstall leave ${prefix} and ${stage} as they were")
