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

std::string SystemErrorText(int Code)
{
    return std::error_code(Code, std::generic_category()).message();
}

bool MeansDeviceGone(int Code)
{
    // A tty whose device went away fails with EIO; a pulled USB adapter's
    // node may also answer ENXIO or ENODEV.
    return Code == EIO || Code == ENXIO || Code == ENODEV;
}

}  // namespace platform
