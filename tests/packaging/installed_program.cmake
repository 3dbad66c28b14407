# bf_run_installed(<program> <work folder> <code variable>): runs an installed
# copy of the program headless for two frames from an empty working folder
# with a home and XDG folders of its own under <work folder>, so that neither
# the source tree, the build tree nor the user's files can supply its media or
# settings. The exit code goes to <code variable>; a run that ended normally
# (0, or 11 when only the reference device was there) must have left a
# 512 x 512 PNG screenshot.
function(bf_run_installed program work code_var)
  set(cwd "${work}/elsewhere")
  file(REMOVE_RECURSE "${cwd}" "${work}/home")
  file(MAKE_DIRECTORY "${cwd}" "${work}/home/config" "${work}/home/data" "${work}/home/cache")
  set(shot "${work}/frame.png")
  file(REMOVE "${shot}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env
      "HOME=${work}/home" "XDG_CONFIG_HOME=${work}/home/config" "XDG_DATA_HOME=${work}/home/data"
      "XDG_CACHE_HOME=${work}/home/cache" SDL_VIDEODRIVER=offscreen
      "${program}" -noerrormsgboxes -quitafterframe:1 "-screenshot:${shot}"
    WORKING_DIRECTORY "${cwd}"
    RESULT_VARIABLE code
    ERROR_VARIABLE err)
  if(code STREQUAL "0" OR code STREQUAL "11")
    if(NOT EXISTS "${shot}")
      message(FATAL_ERROR "${program} ended with ${code} but wrote no screenshot at ${shot}\n${err}")
    endif()
    # PNG signature, then the IHDR chunk's width and height as big-endian words.
    file(READ "${shot}" head OFFSET 0 LIMIT 24 HEX)
    string(SUBSTRING "${head}" 0 16 signature)
    string(SUBSTRING "${head}" 32 16 size)
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT size STREQUAL "0000020000000200")
      message(FATAL_ERROR "the screenshot ${shot} is not a 512 x 512 PNG (header ${head})")
    endif()
  endif()
  set(${code_var} "${code}" PARENT_SCOPE)
  set(${code_var}_STDERR "${err}" PARENT_SCOPE)
endfunction()

# bf_expect_runs(<program> <work folder>): the run must end normally.
function(bf_expect_runs program work)
  bf_run_installed("${program}" "${work}" code)
  if(NOT code STREQUAL "0" AND NOT code STREQUAL "11")
    message(FATAL_ERROR "${program}, run from an unrelated folder, ended with ${code} "
      "(4: it did not find its media)\n${code_STDERR}")
  endif()
  message(STATUS "${program} ran from ${work}/elsewhere, exit code ${code}")
endfunction()
