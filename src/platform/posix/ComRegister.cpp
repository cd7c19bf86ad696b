#include "platform/posix/ComRegister.h"

#include <cstdlib>
#include <string_view>

#include <sys/stat.h>

namespace platform {

std::string ComRegisterFolder()
{
    if (const char* Folder = std::getenv("CORLITH_COMPORTS"); Folder && *Folder)
        return Folder;
    std::string Base;
    if (const char* Xdg = std::getenv("XDG_CONFIG_HOME"); Xdg && *Xdg)
        Base = Xdg;
    else if (const char* Home = std::getenv("HOME"); Home && *Home)
        Base = std::string(Home) + "/.config";
    else
        Base = "/tmp";
    return Base + "/corlith/comports";
}

std::string DevicePathForComName(const std::string& ComName)
{
    std::string_view Name(ComName);
    if (Name.size() < 4 || Name.substr(0, 3) != "COM")
        return ComName;
    unsigned long Number = 0;
    for (char C : Name.substr(3)) {
        if (C < '0' || C > '9' || Number > 100000)
            return ComName;
        Number = Number * 10 + static_cast<unsigned long>(C - '0');
    }
    if (Number == 0)
        return ComName;
    // The link itself is returned, so the kernel resolves it at open; a
    // dangling link (a simulator that has gone) fails the open with ENOENT
    // like an absent device.
    const std::string Link = ComRegisterFolder() + "/" + ComName;
    struct stat Info;
    if (::lstat(Link.c_str(), &Info) == 0)
        return Link;
    return "/dev/ttyS" + std::to_string(Number - 1);
}

}  // namespace platform
