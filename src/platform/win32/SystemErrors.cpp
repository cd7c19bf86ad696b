#include "platform/SystemErrors.h"

#include <cerrno>

#include <windows.h>

namespace platform {

const int ErrPending = ERROR_IO_PENDING;            // 997
const int ErrCancelled = ERROR_OPERATION_ABORTED;  // 995
const int ErrInvalidHandle = ERROR_INVALID_HANDLE;  // 6
const int ErrDrainTimeout = ERROR_TIMEOUT;          // 1460

int SystemCodeOf(const std::error_code& Code)
{
    if (Code.category() == std::system_category())
        return Code.value();  // already a GetLastError() value
    // The runtime's threads report errno values (winpthreads).
    switch (Code.value()) {
    case EAGAIN:
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;  // 8: what CreateThread fails with at its limit
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EPERM:
    case EACCES:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

std::string SystemErrorText(int Code)
{
    char Text[512] = "";
    const DWORD Size = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(Code), 0, Text, sizeof Text, nullptr);
    std::string Message(Text, Size);
    while (!Message.empty() && (Message.back() == '\n' || Message.back() == '\r' || Message.back() == '.'))
        Message.pop_back();
    return Message.empty() ? "system error " + std::to_string(Code) : Message;
}

bool MeansDeviceGone(int Code)
{
    // A USB serial adapter pulled while open: its handle's calls fail with
    // access denied, a bad command or a general failure, or say the device
    // is no longer connected.
    switch (Code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return true;
    default:
        return false;
    }
}

}  // namespace platform
