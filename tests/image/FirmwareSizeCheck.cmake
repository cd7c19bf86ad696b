# A firmware file of the wrong size stops the build with a message that gives
# the size it must have, wherever the file lies. CMake wraps its messages at a
# fixed width, so where the lines break depends on the length of the path in
# the message: the check runs the embed step on files under folders of every
# length up to a line and more, and reads the message with its line breaks
# and indents taken as blanks.
#
# cmake -DEMBED_SCRIPT=<EmbedFirmware.cmake> -DWORK_DIR=<dir> -P FirmwareSizeCheck.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
set(_folder "")
foreach(_length RANGE 1 80)
  string(APPEND _folder "d")
  set(_firmware "${WORK_DIR}/${_folder}/firmware.bin")
  file(WRITE "${_firmware}" "1061 bytes are not a firmware image")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DFIRMWARE_IN=${_firmware} -DFIRMWARE_OUT=${WORK_DIR}/rejected.cpp
            -P ${EMBED_SCRIPT}
    RESULT_VARIABLE _result
    OUTPUT_VARIABLE _out
    ERROR_VARIABLE _err)
  string(REGEX REPLACE "[ \t\r\n]+" " " _message "${_out}${_err}")
  if(_result EQUAL 0)
    message(FATAL_ERROR "A firmware file of the wrong size was embedded (folder length ${_length})")
  endif()
  if(NOT _message MATCHES "is [0-9]+ bytes; it must be exactly 40960 bytes")
    message(FATAL_ERROR "No size in the message for folder length ${_length}: ${_message}")
  endif()
  if(EXISTS "${WORK_DIR}/rejected.cpp")
    message(FATAL_ERROR "A source was written for a firmware file of the wrong size")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "The wrong size is refused with its message for every folder length")
