# What the cross build for Windows needs beside the toolchain file: one
# static .exe per program (no runtime DLL beside it), GoogleTest built from
# Debian's source, and CTest running the .exe tests through Wine in a
# private prefix.

# corlith.exe's resources are compiled by windres.
enable_language(RC)

# The C and C++ runtimes and winpthreads linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows 7 API level, ANSI calls, no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)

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

# The Linux programs the Windows tests talk to (the simulated device and the
# pty peer); built by the native build (scripts/test.sh windows does that).
set(CORLITH_NATIVE_BUILD ${PROJECT_SOURCE_DIR}/build CACHE PATH
    "The native Linux build that holds corlith-sim and the test pty peer")
