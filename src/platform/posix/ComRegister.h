// The COM port register: a folder of symbolic links named COM1, COM2, ...
// that point at tty devices. The folder is $CORLITH_COMPORTS when that is
// set, else ${XDG_CONFIG_HOME:-~/.config}/corlith/comports, where ~ is $HOME
// or, without it, the user's home folder from the password database. With no
// link for n, COMn is /dev/ttyS<n-1> when a UART is behind it and it is not
// the kernel console; else COMn names the missing link, whose open fails.
#pragma once

#include <string>

#include "platform/PortList.h"

namespace platform {

// Empty when there is no register: no CORLITH_COMPORTS, no absolute
// XDG_CONFIG_HOME and no home folder. The first call that finds none says so
// once on standard error. Never a shared folder such as /tmp, where another
// user could plant links first.
std::string ComRegisterFolder();

// The rule above over given values (null: unset); PasswdHome is the
// password database's home folder, empty when there is none. No output.
std::string ComRegisterFolderOf(const char* ComPorts, const char* XdgConfigHome, const char* Home,
                                const std::string& PasswdHome);

// Device path that "COM<n>" names (n >= 1): this process's alias (see
// platform/PortName.h), the register's link, or /dev/ttyS<n-1>. A name that
// is not "COM" with a decimal number is returned unchanged.
std::string DevicePathForComName(const std::string& ComName, const TPortListSources& Sources = {});

}  // namespace platform
