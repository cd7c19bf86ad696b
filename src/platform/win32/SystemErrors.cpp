#include "platform/SystemErrors.h"

#include <windows.h>

namespace platform {

const int ErrPending = ERROR_IO_PENDING;            // 997
const int ErrCancelled = ERROR_OPERATION_ABORTED;  // 995
const int ErrInvalidHandle = ERROR_INVALID_HANDLE;  // 6

}  // namespace platform
