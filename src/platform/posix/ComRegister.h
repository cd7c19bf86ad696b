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

// What the register remembers of the device a link COM<n> was made for: the
// companion link COM<n>.owner, whose target is the record. A link whose
// device has changed since is reported (StaleLinkReason), not used.
//
// The link Target was made by this process, which serves the device for as
// long as it runs (the simulator and its pty): kept as its pid, start time
// and name.
void RecordLinkOwner(const std::string& Folder, int Number, const std::string& Target);
// The link Target leads to the tty of an adapter: kept as the hardware
// sysfs places it at (its USB port and interface). Nothing is kept when
// sysfs does not tell.
void RecordLinkDevice(const std::string& Folder, int Number, const std::string& Target,
                      const TPortListSources& Sources = {});
// Removes the record of COM<Number> when it is of a link to Target (any
// target when Target is empty).
void ForgetLinkRecord(const std::string& Folder, int Number, const std::string& Target = {});
// Why the link COM<Number> no longer leads to the device it was made for:
// the process that made it has ended, or another adapter has its node.
// Empty when it still does, or when no record tells of this link.
std::string StaleLinkReason(const std::string& Folder, int Number, const TPortListSources& Sources = {});

}  // namespace platform
