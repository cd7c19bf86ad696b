#include "platform/ProgramFiles.h"

#include <cerrno>
#include <cstring>

#include "platform/UserFiles.h"

namespace platform {

void KeepStandardDescriptors() {}

std::FILE* OpenLogForAppend(const std::string& Path, std::string& Why)
{
    // By its wide name, not inherited by programs this one starts.
    std::FILE* File = OpenUserFile(Path, "a");
    if (!File)
        Why = std::strerror(errno);
    return File;
}

}  // namespace platform
