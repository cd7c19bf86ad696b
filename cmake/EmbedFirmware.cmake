# Turns the firmware file into a C++ source defining image::BuiltInImage.
#
# Included from a CMakeLists.txt it provides corlith_embed_firmware(); run
# with `cmake -DFIRMWARE_IN=<bin> -DFIRMWARE_OUT=<cpp> -P EmbedFirmware.cmake`
# it writes the source. Both stop with an error when the file is not exactly
# 40960 bytes.

set(CORLITH_FIRMWARE_SIZE 40960)

function(_corlith_check_firmware_size FILE)
  if(NOT EXISTS "${FILE}")
    message(FATAL_ERROR "Firmware file ${FILE} does not exist (set CORLITH_FIRMWARE to the "
                        "${CORLITH_FIRMWARE_SIZE}-byte device image)")
  endif()
  file(SIZE "${FILE}" _size)
  if(NOT _size EQUAL CORLITH_FIRMWARE_SIZE)
    message(FATAL_ERROR "Firmware file ${FILE} is ${_size} bytes; it must be exactly "
                        "${CORLITH_FIRMWARE_SIZE} bytes")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  _corlith_check_firmware_size("${FIRMWARE_IN}")
  file(READ "${FIRMWARE_IN}" _hex HEX)
  # 16 bytes (32 hex digits) a line, each byte as 0xNN.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REPEAT "0x..," 16 _line)
  string(REGEX REPLACE "(${_line})" "\\1\n    " _bytes "${_bytes}")
  file(WRITE "${FIRMWARE_OUT}.tmp"
    "// Generated from ${FIRMWARE_IN} by EmbedFirmware.cmake; do not edit.\n"
    "#include \"image/WorkingImage.h\"\n\n"
    "namespace image {\n\n"
    "const uint8_t BuiltInImage[ImageSize] = {\n    ${_bytes}\n};\n\n"
    "}  // namespace image\n")
  file(RENAME "${FIRMWARE_OUT}.tmp" "${FIRMWARE_OUT}")
  return()
endif()

set(_corlith_embed_script "${CMAKE_CURRENT_LIST_FILE}")

# corlith_embed_firmware(<out var> <firmware file>): checks the file now and
# adds the build step that regenerates the source whenever the file changes;
# <out var> receives the generated source's path.
function(corlith_embed_firmware OUT_VAR FIRMWARE)
  _corlith_check_firmware_size("${FIRMWARE}")
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/BuiltInImage.cpp")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -DFIRMWARE_IN=${FIRMWARE} -DFIRMWARE_OUT=${_out}
            -P ${_corlith_embed_script}
    DEPENDS "${FIRMWARE}" "${_corlith_embed_script}"
    COMMENT "Embedding firmware ${FIRMWARE}"
    VERBATIM)
  set(${OUT_VAR} "${_out}" PARENT_SCOPE)
endfunction()
