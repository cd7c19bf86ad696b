/*
 * Words a failed port open for the user, with advice for the common causes, and builds device
 * paths from COM numbers.
 */
#include "platform/OpenFailure.h"

#include <windows.h>

#include "platform/SystemErrors.h"

namespace platform {

std::string OpenFailureText(const std::string& ComName, int Code)
{
    switch (Code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ComName + " does not exist on this computer; check the name in the Device Manager";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return ComName + " is in use by another program (or this one under another name); close it and try again";
    default: break;
    }
    return ComName + ": " + SystemErrorText(Code);
}

// Keeps no alias: ComDevicePath needs only the number.
void AliasComNumber(int, const std::string&) {}

std::string ComDevicePath(int Number)
{
    // The prefix also reaches ports above COM9, which the plain name does not: 12 gives \\.\COM12.
    return "\\\\.\\COM" + std::to_string(Number);
}

}  // namespace platform
