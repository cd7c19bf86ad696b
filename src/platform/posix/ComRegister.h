// The COM port register: a folder of symbolic links named COM1, COM2, ...
// that point at tty devices. The folder is $CORLITH_COMPORTS when that is
// set, else ${XDG_CONFIG_HOME:-~/.config}/corlith/comports. With no link for
// n, COMn is /dev/ttyS<n-1>.
#pragma once

#include <string>

namespace platform {

std::string ComRegisterFolder();

// Device path that "COM<n>" names (n >= 1). A name that is not "COM" with a
// decimal number is returned unchanged.
std::string DevicePathForComName(const std::string& ComName);

}  // namespace platform
