// Ports named by their device: a device path given on a command line
// (/dev/ttyUSB0, /dev/serial/by-id/...) is opened as a COM number of this
// process's own, which no register and no other process sees.
#pragma once

#include <string>

namespace platform {

// From now on, COM<Number> opens DevicePath in this process. Posix only;
// Windows opens \\.\COMn whatever is aliased. Any thread.
void AliasComNumber(int Number, const std::string& DevicePath);

// The device behind COM<Number> as a person would name it: the alias, the
// register link's target, or /dev/ttyS<n-1>; on Windows \\.\COMn.
std::string ComDevicePath(int Number);

}  // namespace platform
