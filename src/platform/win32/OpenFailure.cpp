#include "platform/OpenFailure.h"

#include <windows.h>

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
    char Text[512] = "";
    const DWORD Size = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(Code), 0, Text, sizeof Text, nullptr);
    std::string Message(Text, Size);
    while (!Message.empty() && (Message.back() == '\n' || Message.back() == '\r' || Message.back() == '.'))
        Message.pop_back();
    return ComName + ": " + (Message.empty() ? "system error " + std::to_string(Code) : Message);
}

void AliasComNumber(int, const std::string&) {}

std::string ComDevicePath(int Number)
{
    return "\\\\.\\COM" + std::to_string(Number);
}

}  // namespace platform
