#include "platform/PortList.h"
#include "PortGuard.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// Device numbers of the terminals that are never a serial port: the calling
// process's own terminal (/dev/tty), the console (/dev/console) and the
// virtual consoles /dev/tty0../dev/tty63, whose major the serial ports
// /dev/ttyS<k> share from minor 64 on.
constexpr unsigned kTtyAuxMajor = 5;
constexpr unsigned kCurrentTtyMinor = 0;
constexpr unsigned kConsoleMinor = 1;
constexpr unsigned kVirtualConsoleMajor = 4;
constexpr unsigned kVirtualConsoleMinors = 64;

// The device number of the tty the kernel calls Name: its sysfs "dev" entry
// ("4:64"), else its node in the dev folder. False when neither tells.
bool TtyDeviceNumber(const TPortListSources& Sources, const std::string& Name, dev_t& Number)
{
    std::ifstream Dev(Sources.SysClassTty + "/" + Name + "/dev");
    unsigned Major = 0, Minor = 0;
    char Colon = 0;
    if (Dev >> Major >> Colon >> Minor && Colon == ':') {
        Number = makedev(Major, Minor);
        return true;
    }
    struct stat Info;
    if (::stat((Sources.DevFolder + "/" + Name).c_str(), &Info) == 0 && S_ISCHR(Info.st_mode)) {
        Number = Info.st_rdev;
        return true;
    }
    return false;
}

std::mutex SourcesMutex;
TPortListSources Consoles;  // guarded by SourcesMutex

}  // namespace

TPortListSources ConsoleSources()
{
    std::lock_guard Lock(SourcesMutex);
    return Consoles;
}

void SetConsoleSources(const TPortListSources& Sources)
{
    std::lock_guard Lock(SourcesMutex);
    Consoles = Sources;
}

std::string ConsoleRefusal(const std::string& Path, const TPortListSources& Sources)
{
    // stat follows every link (a register link, /dev/serial/..., a link of
    // the user's) to the node the name leads to now, without opening it.
    // An open does not rely on this: it checks the node it opens
    // (ConsoleRefusalOf through TSerialDevice::Open).
    struct stat Info;
    if (::stat(Path.c_str(), &Info) != 0 || !S_ISCHR(Info.st_mode))
        return {};
    // Named as given, with the node it leads to when that is another name.
    std::error_code Error;
    const std::string Node = std::filesystem::canonical(Path, Error).string();
    const std::string Named = Error || Node == Path ? Path : Path + " (" + Node + ")";
    return ConsoleRefusalOf(Named, Info.st_rdev, Sources);
}

std::string ConsoleRefusalOf(const std::string& Named, dev_t Device, const TPortListSources& Sources)
{
    const unsigned Major = major(Device), Minor = minor(Device);
    const std::string Why = " would send frames into it and change its settings; name the serial port instead";
    if (Major == kTtyAuxMajor && Minor == kCurrentTtyMinor)
        return Named + " is /dev/tty, the terminal this program runs in: opening it" + Why;
    if (Major == kTtyAuxMajor && Minor == kConsoleMinor)
        return Named + " is /dev/console, the kernel console: opening it" + Why;
    if (Major == kVirtualConsoleMajor && Minor < kVirtualConsoleMinors)
        return Named + " is the virtual console tty" + std::to_string(Minor) + ": opening it" + Why;
    std::ifstream Active(Sources.ConsoleActive);
    for (std::string Name; Active >> Name;) {
        dev_t Number;
        if (TtyDeviceNumber(Sources, Name, Number) && Number == Device)
            return Named + " is " + Name + ", the kernel console: opening it" + Why;
    }
    return {};
}

}  // namespace platform
