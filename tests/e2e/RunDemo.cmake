# Runs `velmora run APP --screenshot` and checks that a PNG of the first page was written.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(
  COMMAND "${VELMORA}" run "${APP}" --data-dir "${WORK}/data" --screenshot "${WORK}/first-page.png"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 150)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velmora run failed (${rc}):\n${out}\n${err}")
endif()
file(READ "${WORK}/first-page.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "no PNG written: ${signature}\n${out}\n${err}")
endif()
file(SIZE "${WORK}/first-page.png" size)
if(size LESS 2000)
  message(FATAL_ERROR "the screenshot is suspiciously small (${size} bytes)")
endif()
