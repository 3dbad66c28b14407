# One run of the built program on the REF device, for the ThreadSanitizer
# build's test preset: it must end as a REF run does (exit code 11) with a
# 512 x 512 PNG screenshot of its last frame. A race report makes
# ThreadSanitizer end the process with its own exit code (66), so any report
# fails the run; the reports themselves are on its standard error.
#
#   cmake -DPROGRAM=<bilateral-filter> -DWORKDIR=<folder with media/>
#         -DSCREENSHOT=<png> -DFRAMES=<n> -P ref_program_run.cmake
foreach(var PROGRAM WORKDIR SCREENSHOT FRAMES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ref_program_run.cmake: ${var} is not set")
  endif()
endforeach()

get_filename_component(out_dir "${SCREENSHOT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
file(REMOVE "${SCREENSHOT}")

execute_process(
  COMMAND "${PROGRAM}" -forceref -noerrormsgboxes "-quitafterframe:${FRAMES}" "-screenshot:${SCREENSHOT}"
  WORKING_DIRECTORY "${WORKDIR}"
  RESULT_VARIABLE code)
if(NOT code STREQUAL "11")
  message(FATAL_ERROR "the REF run ended with ${code}, not 11 (66: ThreadSanitizer reported a race)")
endif()

if(NOT EXISTS "${SCREENSHOT}")
  message(FATAL_ERROR "the REF run wrote no screenshot at ${SCREENSHOT}")
endif()
# PNG signature, then the IHDR chunk: width and height as big-endian words.
file(READ "${SCREENSHOT}" head OFFSET 0 LIMIT 24 HEX)
string(SUBSTRING "${head}" 0 16 signature)
string(SUBSTRING "${head}" 32 16 size)
if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT size STREQUAL "0000020000000200")
  message(FATAL_ERROR "the screenshot is not a 512 x 512 PNG (header ${head})")
endif()
