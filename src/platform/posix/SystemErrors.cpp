#include "platform/SystemErrors.h"

#include <cerrno>

namespace platform {

const int ErrPending = EINPROGRESS;
const int ErrCancelled = ECANCELED;
const int ErrInvalidHandle = EBADF;
const int ErrDrainTimeout = ETIMEDOUT;

int SystemCodeOf(const std::error_code& Code)
{
    return Code.value();
}

}  // namespace platform
