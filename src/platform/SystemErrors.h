// The system error codes that the callers of the platform layer look at:
// errno values on POSIX, GetLastError() values on Windows. Each backend
// defines them.
#pragma once

#include <system_error>

namespace platform {

extern const int ErrPending;        // the transfer goes on in the background
extern const int ErrCancelled;      // aborted, or the event wait was stopped
extern const int ErrInvalidHandle;  // a call on a port that holds no device
extern const int ErrDrainTimeout;   // written bytes did not leave the port in their line time

// The system's code for an error of the C++ runtime (a thread that could not
// start reports an errno): the errno itself on POSIX, the GetLastError()
// value that means the same on Windows, where an errno would read as an
// unrelated code.
int SystemCodeOf(const std::error_code& Code);

}  // namespace platform
