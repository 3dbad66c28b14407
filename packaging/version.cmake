# The program's version: what `git describe` says of the checkout at configure
# time, or the release number of the source tree (the VERSION file) where
# there is no git or no repository. A Debian version either way, so the
# package, the manual page and --version all carry the same string:
#
#   tag v0.1.0 on the commit        0.1.0
#   5 commits after v0.1.0          0.1.0+git5.g1a2b3c4
#   no tag, 42 commits              <release>+git42.g1a2b3c4
#   uncommitted changes             ... .dirty appended
#   no git, or not a repository     <release>
#
# Included: bf_describe_version(<source dir> <release> <variable>).
# As a script (for the tests): cmake -DSOURCE_DIR=<dir> -DRELEASE=<x.y.z>
#   -P version.cmake prints "version <string>".
function(bf_describe_version source_dir release out)
  set(version "${release}")
  find_program(BF_GIT git)
  if(BF_GIT AND EXISTS "${source_dir}/.git")
    execute_process(COMMAND "${BF_GIT}" -C "${source_dir}" describe --tags --match "v[0-9]*" --long --dirty --abbrev=7
      OUTPUT_VARIABLE described RESULT_VARIABLE code ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(code EQUAL 0 AND described MATCHES "^v([0-9][0-9.]*)-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
      set(version "${CMAKE_MATCH_1}")
      set(count "${CMAKE_MATCH_2}")
      set(hash "${CMAKE_MATCH_3}")
      set(dirty "${CMAKE_MATCH_4}")
    else()
      # No release tag: the commits of the branch count instead.
      execute_process(COMMAND "${BF_GIT}" -C "${source_dir}" rev-list --count HEAD
        OUTPUT_VARIABLE count RESULT_VARIABLE c1 ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      execute_process(COMMAND "${BF_GIT}" -C "${source_dir}" describe --always --dirty --abbrev=7
        OUTPUT_VARIABLE described RESULT_VARIABLE c2 ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT c1 EQUAL 0 OR NOT c2 EQUAL 0 OR NOT described MATCHES "^([0-9a-f]+)(-dirty)?$")
        set(${out} "${version}" PARENT_SCOPE)
        return()
      endif()
      set(hash "${CMAKE_MATCH_1}")
      set(dirty "${CMAKE_MATCH_2}")
    endif()
    if(NOT count EQUAL 0)
      string(APPEND version "+git${count}.g${hash}")
    endif()
    if(dirty)
      string(APPEND version ".dirty")
    endif()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  bf_describe_version("${SOURCE_DIR}" "${RELEASE}" version)
  message("version ${version}")
endif()
