// A failed serial line in the words its user reads: the port's own message
// ("Unable to read com status: 5") followed by the system's words for the
// code, and for a device that has gone, what happened and what to do.
#pragma once

#include <string>

namespace serial {

// Message: the text of an EComPort (fixed text, then the system's code in
// decimal) or any other failure, which is returned unchanged.
// "Unable to read com status: 5" becomes on Linux "Unable to read com
// status: 5 (Input/output error): the device is gone or its cable is out;
// plug it in again, the port is opened again by itself".
std::string LineFailureText(const std::string& Message);

}  // namespace serial
