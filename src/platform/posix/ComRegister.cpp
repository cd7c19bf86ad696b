#include "platform/posix/ComRegister.h"

#include "platform/PortName.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Bound of the buffer for one password database entry.
constexpr size_t kMaxPasswdBuffer = 1 << 20;

bool IsAbsolute(const char* Path)
{
    return Path && Path[0] == '/';
}

// The calling user's home folder from the password database; empty when the
// user has no entry or the entry no home.
std::string PasswdHome()
{
    long Size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (Size <= 0)
        Size = 16384;
    std::vector<char> Buffer(static_cast<size_t>(Size));
    passwd Entry{};
    passwd* Found = nullptr;
    while (::getpwuid_r(::getuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == ERANGE &&
           Buffer.size() < kMaxPasswdBuffer)
        Buffer.resize(Buffer.size() * 2);
    if (!Found || !IsAbsolute(Found->pw_dir))
        return {};
    return Found->pw_dir;
}

}  // namespace

std::string ComRegisterFolderOf(const char* ComPorts, const char* XdgConfigHome, const char* Home,
                                const std::string& PasswdHome)
{
    if (ComPorts && *ComPorts)
        return ComPorts;
    std::string Base;
    // A relative XDG_CONFIG_HOME or HOME would make the register depend on
    // the working folder; both are ignored then.
    if (IsAbsolute(XdgConfigHome))
        Base = XdgConfigHome;
    else if (IsAbsolute(Home))
        Base = std::string(Home) + "/.config";
    else if (!PasswdHome.empty())
        Base = PasswdHome + "/.config";
    else
        return {};
    return Base + "/corlith/comports";
}

std::string ComRegisterFolder()
{
    const char* ComPorts = std::getenv("CORLITH_COMPORTS");
    const char* Xdg = std::getenv("XDG_CONFIG_HOME");
    const char* Home = std::getenv("HOME");
    const bool NeedsPasswd = !(ComPorts && *ComPorts) && !IsAbsolute(Xdg) && !IsAbsolute(Home);
    std::string Folder = ComRegisterFolderOf(ComPorts, Xdg, Home, NeedsPasswd ? PasswdHome() : std::string());
    if (Folder.empty()) {
        static std::once_flag Said;
        std::call_once(Said, [] {
            // Named by the program that runs (corlith, corlith-sim, ...).
            std::fprintf(stderr,
                         "%s: no home folder (HOME unset and none in the password database): "
                         "no COM port register, COMn is /dev/ttyS<n-1>\n",
                         program_invocation_short_name);
        });
    }
    return Folder;
}

namespace {

std::mutex AliasMutex;
std::map<unsigned long, std::string> Aliases;  // guarded by AliasMutex

}  // namespace

void AliasComNumber(int Number, const std::string& DevicePath)
{
    std::lock_guard Lock(AliasMutex);
    Aliases[static_cast<unsigned long>(Number)] = DevicePath;
}

std::string DevicePathForComName(const std::string& ComName, const TPortListSources& Sources)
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
    {
        std::lock_guard Lock(AliasMutex);
        if (const auto It = Aliases.find(Number); It != Aliases.end())
            return It->second;
    }
    // The link itself is returned, so the kernel resolves it at open; a
    // dangling link (a simulator that has gone) fails the open with ENOENT
    // like an absent device.
    const std::string Folder = Sources.RegisterFolder.empty() ? ComRegisterFolder() : Sources.RegisterFolder;
    const std::string Link = Folder.empty() ? std::string() : Folder + "/" + ComName;
    struct stat Info;
    if (!Folder.empty() && ::lstat(Link.c_str(), &Info) == 0)
        return Link;
    if (BuiltInPortRefusal(static_cast<int>(Number - 1), Sources).empty())
        return Sources.DevFolder + "/ttyS" + std::to_string(Number - 1);
    // The missing link: the open fails as for an absent device.
    return Link;
}

}  // namespace platform

namespace platform {

std::string ComDevicePath(int Number)
{
    const std::string Path = DevicePathForComName("COM" + std::to_string(Number));
    char Target[4096];
    struct stat Info;
    // A register link is told by where it points.
    if (::lstat(Path.c_str(), &Info) == 0 && S_ISLNK(Info.st_mode)) {
        const ssize_t Size = ::readlink(Path.c_str(), Target, sizeof Target - 1);
        if (Size > 0)
            return std::string(Target, static_cast<size_t>(Size));
    }
    return Path;
}

}  // namespace platform
