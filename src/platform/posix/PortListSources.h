// Where the POSIX port list is read from.
#pragma once

#include <string>

namespace platform {

// Where the list is read from; the defaults are the live system. Tests point
// them at folders of their own.
struct TPortListSources {
    std::string RegisterFolder;             // empty: ComRegisterFolder()
    std::string SysClassTty = "/sys/class/tty";
    std::string DevFolder = "/dev";
    std::string ConsoleActive = "/sys/class/tty/console/active";  // the kernel console's ttys
};

// Why /dev/ttyS<Index> cannot stand for COM<Index+1>, in words ("is the
// kernel console", "has no UART behind it"); empty when it can: the kernel
// knows a UART behind it and it is not the kernel console.
std::string BuiltInPortRefusal(int Index, const TPortListSources& Sources = {});

}  // namespace platform
