// The system error codes that the callers of the platform layer look at:
// errno values on POSIX, GetLastError() values on Windows. Each backend
// defines them.
#pragma once

namespace platform {

extern const int ErrPending;        // the transfer goes on in the background
extern const int ErrCancelled;      // aborted, or the event wait was stopped
extern const int ErrInvalidHandle;  // a call on a port that holds no device

}  // namespace platform
