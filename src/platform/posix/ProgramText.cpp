/*
 * Turns the command line into strings and writes text to a stream.
 */
#include "platform/ProgramText.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    // With argc 0, argv + 1 would lie past the range's end.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

bool WriteText(std::FILE* Stream, const std::string& Text)
{
    return std::fwrite(Text.data(), 1, Text.size(), Stream) == Text.size();
}

}  // namespace platform
