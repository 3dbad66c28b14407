# lintian on the Debian package, made by CPack into a folder under the build
# tree: any error or warning fails (the package's own overrides, installed
# under /usr/share/lintian/overrides, are the only ones honoured).
#
#   cmake -DBUILD_DIR=<build> -DWORK=<scratch folder> -DVERSION=<version>
#         -DCPACK=<cpack> -P lintian_run.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR WORK VERSION CPACK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "lintian_run.cmake: ${var} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake")

find_program(LINTIAN lintian)
find_program(DPKG dpkg)
find_program(SHLIBDEPS dpkg-shlibdeps)
if(NOT LINTIAN OR NOT DPKG OR NOT SHLIBDEPS)
  message("SKIPPED: lintian, dpkg or dpkg-shlibdeps not found (packages lintian, dpkg-dev); the package is not checked")
  return()
endif()

bf_make_package("${BUILD_DIR}" "${CPACK}" "${WORK}" "${VERSION}" deb)

# No configuration of the machine's or the user's; the tags of errors and
# warnings shown, each with its explanation.
execute_process(COMMAND "${LINTIAN}" --no-cfg --fail-on error,warning --display-level ">=warning" --info "${deb}"
  RESULT_VARIABLE code OUTPUT_VARIABLE report ERROR_VARIABLE err)
# lintian's only line on standard error as root is its advice against that.
string(REGEX REPLACE "running with root privileges is not recommended!\n?" "" err "${err}")
if(NOT code STREQUAL "0" OR report MATCHES "(^|\n)[EW]: " OR NOT err STREQUAL "")
  message(FATAL_ERROR "lintian ended with ${code} on ${deb}:\n${report}${err}")
endif()
message(STATUS "lintian reports nothing on ${deb}")
