// Where the Windows port list is read from: the registry key of the serial
// ports by default; tests name a key of their own under HKEY_CURRENT_USER.
#pragma once

#include <string>

namespace platform {

enum class TRegistryRoot { LocalMachine, CurrentUser };

struct TPortListSources {
    TRegistryRoot Root = TRegistryRoot::LocalMachine;
    std::string Key = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
};

}  // namespace platform
