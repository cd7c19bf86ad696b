# What the cross build for Windows needs beside the toolchain file: one
# static .exe per program (no runtime DLL beside it). The tests' needs are in
# WindowsTests.cmake.

# corlith.exe's resources are compiled by windres.
enable_language(RC)

# The C and C++ runtimes and winpthreads linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows 7 API level, ANSI calls, no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)
