# bf_make_package(<build> <cpack> <work folder> <version> <deb variable>):
# the Debian package made by CPack into <work folder>/out (the folder emptied
# first); its path goes to <deb variable>. dpkg, dpkg-deb and dpkg-shlibdeps
# must have been found (DPKG).
function(bf_make_package build cpack work version deb_var)
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND "${cpack}" -G DEB --config "${build}/CPackConfig.cmake" -B "${work}/out"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "cpack failed (${code}):\n${out}")
  endif()
  execute_process(COMMAND "${DPKG}" --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(deb "${work}/out/bilateral-filter_${version}_${arch}.deb")
  if(NOT EXISTS "${deb}")
    message(FATAL_ERROR "cpack made no ${deb}:\n${out}")
  endif()
  set(${deb_var} "${deb}" PARENT_SCOPE)
endfunction()
