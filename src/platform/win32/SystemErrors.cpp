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

}  // namespace platform
