cmake_minimum_required(VERSION 3.25)
# Refuses code that registers a std::stop_callback, itself or through a stop token handed to
# std::condition_variable_any: with mingw-w64's libstdc++ letting go of one can hang for good
# (src/base/stop_wait.h says why, and what waits do instead). Run as a script at build time:
#   cmake -DSOURCE_DIR=<src> -DSTAMP=<file> -P CheckSourceRules.cmake
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cc" "${SOURCE_DIR}/*.h")
set(violations "")
foreach(source IN LISTS sources)
  # The names outside comments: no "/" before them on the line.
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[^/]*(stop_callback|condition_variable_any)")
  foreach(line IN LISTS lines)
    string(REPLACE ";" "" line "${line}")  # a list separator to CMake
    string(STRIP "${line}" line)
    list(APPEND violations "${source}: ${line}")
  endforeach()
endforeach()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Stop callbacks (see src/base/stop_wait.h for the waits to use):\n  ${text}")
endif()
file(TOUCH "${STAMP}")
