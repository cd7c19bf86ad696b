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
};

}  // namespace platform
