# The test sources that both targets build, one list each: the Linux rooms
# (tests/<room>/CMakeLists.txt) and the Windows build (tests/windows) take
# them from here. The suites of the serial component and of the toolkit core
# link corlith_test_main (tests/CMakeLists.txt).
set(_t ${CMAKE_CURRENT_LIST_DIR})
# Frames and the byte machines.
set(CORLITH_FRAMES_TESTS ${_t}/link/FramesTest.cpp ${_t}/link/FrameTextTest.cpp ${_t}/link/DeframerTest.cpp ${_t}/link/PendingRequestsTest.cpp)
# The working image and the built-in table.
set(CORLITH_WORKING_IMAGE_TESTS ${_t}/image/WorkingImageTest.cpp)
# The S-record loader over files of the test.
set(CORLITH_SREC_LOADER_TESTS ${_t}/image/SRecordLoaderTest.cpp)
# The serial component's behaviour over the system's test line.
set(CORLITH_SERIAL_TESTS ${_t}/serial/StackTest.cpp ${_t}/serial/ComPortTest.cpp ${_t}/serial/ComThreadTest.cpp
  ${_t}/serial/RateChangeTest.cpp)
# The toolkit core: threads, Synchronize, the manual-reset event, strings.
set(CORLITH_VCL_CORE_TESTS ${_t}/vcl/CoreTest.cpp)
# corlith-flash's station, on the console toolkit layer.
set(CORLITH_FLASH_STATION_TESTS ${_t}/flash/FlashStationTest.cpp)
