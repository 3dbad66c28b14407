# The Debian package, made by CPack into a folder under the build tree: its
# file name and control fields, library dependencies computed from the
# binary, every file under /usr, a changelog that lists the releases;
# unpacked with dpkg-deb -x into a scratch folder, the program runs from
# there and finds its media.
#
#   cmake -DBUILD_DIR=<build> -DWORK=<scratch folder> -DVERSION=<version>
#         -DRELEASE=<release of the source tree> -DCPACK=<cpack> -P package_run.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR WORK VERSION RELEASE CPACK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package_run.cmake: ${var} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/installed_program.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake")

find_program(DPKG_DEB dpkg-deb)
find_program(DPKG dpkg)
find_program(SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_DEB OR NOT DPKG OR NOT SHLIBDEPS)
  message("SKIPPED: dpkg-deb, dpkg or dpkg-shlibdeps not found (packages dpkg, dpkg-dev); the Debian package is not tested")
  return()
endif()

bf_make_package("${BUILD_DIR}" "${CPACK}" "${WORK}" "${VERSION}" deb)

function(field name out)
  execute_process(COMMAND "${DPKG_DEB}" -f "${deb}" ${name} OUTPUT_VARIABLE v OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${v}" PARENT_SCOPE)
endfunction()
field(Package package)
field(Section section)
field(Maintainer maintainer)
field(Depends depends)
field(Description description)
if(NOT package STREQUAL "bilateral-filter" OR NOT section STREQUAL "graphics")
  message(FATAL_ERROR "control fields: Package '${package}', Section '${section}'")
endif()
if(NOT maintainer MATCHES "^[^<]+ <[^@>]+@[^>]+>$")
  message(FATAL_ERROR "Maintainer '${maintainer}' is not a name with an address")
endif()
# Computed from the program's libraries: the ones it links, with versions.
foreach(pkg libsdl2-2.0-0 libepoxy0 libpng16-16 libstdc\\+\\+6 libc6)
  if(NOT depends MATCHES "(^|, )${pkg} \\(>= [^)]+\\)")
    message(FATAL_ERROR "Depends has no versioned ${pkg}: ${depends}")
  endif()
endforeach()
if(NOT description MATCHES "\n .+")
  message(FATAL_ERROR "Description has no extended text: ${description}")
endif()

execute_process(COMMAND "${DPKG_DEB}" -c "${deb}" OUTPUT_VARIABLE listing)
string(REGEX MATCHALL "[^ \n]+\n" paths "${listing}")
foreach(p IN LISTS paths)
  string(STRIP "${p}" p)
  if(NOT p MATCHES "^\\./usr/")
    if(NOT p STREQUAL "./")
      message(FATAL_ERROR "the package holds ${p}, outside /usr")
    endif()
  endif()
endforeach()

execute_process(COMMAND "${DPKG_DEB}" -x "${deb}" "${WORK}/root" RESULT_VARIABLE code)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "dpkg-deb -x failed (${code})")
endif()
# The changelog, in Debian's format: its newest entry is the package's
# version, and it lists the release of the source tree.
find_program(PARSECHANGELOG dpkg-parsechangelog)
set(changelog "${WORK}/root/usr/share/doc/bilateral-filter/changelog.gz")
if(NOT EXISTS "${changelog}")
  message(FATAL_ERROR "the package has no ${changelog}")
endif()
if(PARSECHANGELOG)
  execute_process(COMMAND gzip -dc "${changelog}" OUTPUT_FILE "${WORK}/changelog" RESULT_VARIABLE code)
  execute_process(COMMAND "${PARSECHANGELOG}" -l "${WORK}/changelog" --all --format rfc822
    RESULT_VARIABLE code OUTPUT_VARIABLE entries ERROR_VARIABLE err)
  string(REGEX MATCHALL "(^|\n)Version: [^\n]+" versions "${entries}")
  list(TRANSFORM versions REPLACE "^\n?Version: " "")
  list(GET versions 0 newest)
  if(NOT code STREQUAL "0" OR NOT err STREQUAL "" OR NOT newest STREQUAL VERSION OR NOT RELEASE IN_LIST versions)
    message(FATAL_ERROR "the changelog's versions are '${versions}' (dpkg-parsechangelog: ${code} ${err}); "
      "the newest must be ${VERSION}, and release ${RELEASE} must be there")
  endif()
else()
  message(STATUS "NOTICE: dpkg-parsechangelog not found (package dpkg-dev); the changelog is not parsed")
endif()

bf_expect_runs("${WORK}/root/usr/bin/bilateral-filter" "${WORK}")
