#include "platform/ProgramFiles.h"

#include <cerrno>
#include <cstring>

namespace platform {

void KeepStandardDescriptors() {}

std::FILE* OpenLogForAppend(const std::string& Path, std::string& Why)
{
    // "N": not inherited by programs this one starts.
    std::FILE* File = std::fopen(Path.c_str(), "aN");
    if (!File)
        Why = std::strerror(errno);
    return File;
}

}  // namespace platform
