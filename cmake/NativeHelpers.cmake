# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P NativeHelpers.cmake
#
# Builds the Linux programs that the Windows tests talk to (corlith-sim,
# corlith-line-peer, libcorlith-modem-shim.so) in the native build
# BINARY_DIR, configuring it first when it is not yet there (as
# `cmake --preset default` would for build/). Run by the Windows build
# (target corlith_native_helpers), after the cross compiler is done with the
# other targets.
foreach(_var SOURCE_DIR BINARY_DIR)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "NativeHelpers.cmake: -D${_var}=... is missing")
  endif()
endforeach()

set(_how "Build them by hand with: cmake --preset default && cmake --build --preset default --target corlith-sim corlith-line-peer corlith-modem-shim")
if(NOT EXISTS "${BINARY_DIR}/CMakeCache.txt")
  # A clean environment: the cross build's compilers must not leak in.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX
            ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "The native Linux build in ${BINARY_DIR} (for the Windows tests' helpers) could not be configured: see above. ${_how}")
  endif()
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build "${BINARY_DIR}" --target corlith-sim corlith-line-peer corlith-modem-shim
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "The Windows tests' Linux helpers did not build in ${BINARY_DIR}: see above. ${_how}")
endif()
