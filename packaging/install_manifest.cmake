# The record `make install` keeps of what it put under a prefix, read by
# `make uninstall`: build/install-manifests/<digest of the prefix>.txt, one
# line per path, "prefix <DESTDIR+PREFIX>", "file <path>" for every file
# installed and "dir <path>" for every folder the install made. It is the
# build's own (cmake's build/install_manifest.txt is rewritten by every
# install, CPack's and the tests' among them).
cmake_minimum_required(VERSION 3.25)

# bf_install_root(<destdir> <prefix> <variable>): the absolute, normalised
# folder an install writes to.
function(bf_install_root destdir prefix out)
  get_filename_component(abs "${prefix}" ABSOLUTE)
  if(NOT destdir STREQUAL "")
    get_filename_component(dest "${destdir}" ABSOLUTE)
    set(abs "${dest}/${abs}")
  endif()
  cmake_path(NORMAL_PATH abs)
  string(REGEX REPLACE "/+$" "" abs "${abs}")
  set(${out} "${abs}" PARENT_SCOPE)
endfunction()

# bf_manifest_file(<manifest folder> <root> <variable>)
function(bf_manifest_file dir root out)
  string(MD5 digest "${root}")
  set(${out} "${dir}/${digest}.txt" PARENT_SCOPE)
endfunction()

# bf_inside(<path> <root> <variable>): TRUE when the normalised path lies
# strictly below the root.
function(bf_inside path root out)
  set(p "${path}")
  cmake_path(NORMAL_PATH p)
  string(FIND "${p}" "${root}/" at)
  if(at EQUAL 0 AND IS_ABSOLUTE "${p}" AND NOT p STREQUAL "${root}/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# bf_manifest_arguments(<script name>): the -D arguments of install.cmake and
# uninstall.cmake checked (BUILD_DIR and PREFIX given, DESTDIR empty when
# not), BUILD_DIR made absolute, and `root` and `manifest` set.
macro(bf_manifest_arguments script)
  foreach(var BUILD_DIR PREFIX)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
      message(FATAL_ERROR "${script}: ${var} is not set")
    endif()
  endforeach()
  if(NOT DEFINED DESTDIR)
    set(DESTDIR "")
  endif()
  get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)
  bf_install_root("${DESTDIR}" "${PREFIX}" root)
  bf_manifest_file("${BUILD_DIR}/install-manifests" "${root}" manifest)
endmacro()
