# Replays one fixture and compares the output with the expected screen, byte for byte.
#   cmake -DREPLAY=<vt-replay> -DNAME=<fixture name> -P compare.cmake
# The fixtures are found through NUVIX_FIXTURES, else relative to this file.
if(DEFINED ENV{NUVIX_FIXTURES})
  set(dir "$ENV{NUVIX_FIXTURES}/terminal/replay")
else()
  set(dir "${CMAKE_CURRENT_LIST_DIR}/../../tests/fixtures/terminal/replay")
endif()
set(args "")
if(EXISTS "${dir}/${NAME}.args")
  file(STRINGS "${dir}/${NAME}.args" line LIMIT_COUNT 1)
  separate_arguments(args UNIX_COMMAND "${line}")
endif()
execute_process(COMMAND "${REPLAY}" ${args} "${dir}/${NAME}.raw"
  OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vt-replay exited with ${status}: ${errors}")
endif()
file(READ "${dir}/${NAME}.txt" expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "screen of ${NAME}.raw differs from ${NAME}.txt\n"
    "--- expected\n${expected}--- actual\n${actual}")
endif()
