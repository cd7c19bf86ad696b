// A command-line program's words in UTF-8 on every system: its arguments as
// the user typed them, and text written so that the console shows it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// The arguments after the program's name, in UTF-8. On Windows they come
// from the wide command line (names outside the code page survive); argc
// and argv are main's, used where the system's are already UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Writes Text (UTF-8) to Stream. A Windows console gets it through the
// console's wide-character call, so that every character shows; anything
// else (a pipe, a file, a Linux terminal) gets the UTF-8 bytes. Returns
// false when the write failed.
bool WriteText(std::FILE* Stream, const std::string& Text);

}  // namespace platform
