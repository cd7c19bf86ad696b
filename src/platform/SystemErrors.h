// The system error codes that the callers of the platform layer look at:
// errno values on POSIX, GetLastError() values on Windows. Each backend
// defines them.
#pragma once

#include <string>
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

// The system's own words for Code ("Input/output error"), without a final
// full stop; "system error N" when it has none.
std::string SystemErrorText(int Code);

// True for the codes a call on an open port fails with once its device has
// gone (a USB adapter pulled, the device switched off).
bool MeansDeviceGone(int Code);

}  // namespace platform
