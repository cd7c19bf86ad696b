// Why a serial port could not be opened, in plain words with what to do:
// held by another program (which, where the system tells), permission (the
// group to join), not a serial device, no such device, no register link.
// The serial port component reports each failed open here.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Code: the system's code of the failed open (errno; GetLastError() on
// Windows). Looks at the device again to say more than the code does.
std::string OpenFailureText(const std::string& ComName, int Code);

// Where failed opens are told. The default writes one line on standard
// error each time the reason for a port changes; a program that shows the
// reason itself sets its own. Any thread; Report must be thread-safe.
using TOpenFailureReport = std::function<void(const std::string& ComName, const std::string& Why)>;
void SetOpenFailureReport(TOpenFailureReport Report);
void ReportOpenFailure(const std::string& ComName, int Code);

}  // namespace platform
