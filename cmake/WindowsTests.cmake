# What the Windows build's tests need: GoogleTest built from Debian's source,
# and CTest running the .exe tests through Wine in a private prefix.

set(CORLITH_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest source tree built for the cross build (Debian's googletest package)")
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${CORLITH_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# (it names its targets GTest::gtest, GTest::gtest_main, GTest::gmock itself)

# Every .exe test runs as `wine-run.sh <prefix> test.exe ...`: a private
# WINEPREFIX, made once by the test set-up (tests/windows), and no Wine
# chatter. Set before any target is made: targets take it when created.
find_program(CORLITH_WINE wine)
set(CORLITH_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix of the Windows tests")
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/windows/wine-run.sh ${CORLITH_WINEPREFIX})

# The Linux programs the Windows tests talk to (the simulated device, the pty
# peer and the modem-line preload): built in the native build by the
# target corlith_native_helpers (tests/windows), part of this build.
set(CORLITH_NATIVE_BUILD ${PROJECT_SOURCE_DIR}/build CACHE PATH
    "The native Linux build that holds corlith-sim and the test pty peer")
