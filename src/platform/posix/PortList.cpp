#include "platform/PortList.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef TIOCGSERIAL
#include <linux/serial.h>
#endif

#include "platform/posix/ComRegister.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxComNumber = 99;  // the dialog reads one or two digits
constexpr const char* kTtySPrefix = "ttyS";

// k of "ttyS<k>" (decimal, no leading zero unless k is 0), otherwise -1.
int TtySIndex(const std::string& Name)
{
    const std::string Prefix = kTtySPrefix;
    if (Name.size() <= Prefix.size() || Name.compare(0, Prefix.size(), Prefix) != 0)
        return -1;
    const std::string Digits = Name.substr(Prefix.size());
    if (Digits.size() > 1 && Digits[0] == '0')
        return -1;
    int Index = 0;
    for (char C : Digits) {
        if (C < '0' || C > '9' || Index > kMaxComNumber)
            return -1;
        Index = Index * 10 + (C - '0');
    }
    return Index;
}

// Asks the driver for the UART type; false when the port cannot be opened or
// does not answer.
bool UartTypeKnownByIoctl(const std::string& Device)
{
#ifdef TIOCGSERIAL
    // Non-blocking so that a port waiting for carrier does not hang the list.
    const int Fd = ::open(Device.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0)
        return false;
    serial_struct Info{};
    const bool Known = ::ioctl(Fd, TIOCGSERIAL, &Info) == 0 && Info.type != PORT_UNKNOWN;
    ::close(Fd);
    return Known;
#else
    (void)Device;
    return false;
#endif
}

// True when the kernel reports a UART behind ttyS<k>: sysfs "type" other than
// 0, or, when sysfs has no answer, the driver's own report.
bool HasUart(const TPortListSources& Sources, const std::string& TtyName)
{
    std::ifstream TypeFile(Sources.SysClassTty + "/" + TtyName + "/type");
    int Type = 0;
    if (TypeFile >> Type)
        return Type != 0;
    return UartTypeKnownByIoctl(Sources.DevFolder + "/" + TtyName);
}

// True when TtyName is among the kernel console's ttys.
bool IsKernelConsole(const TPortListSources& Sources, const std::string& TtyName)
{
    std::ifstream Active(Sources.ConsoleActive);
    for (std::string Name; Active >> Name;)
        if (Name == TtyName)
            return true;
    return false;
}

bool IsCharDevice(const fs::path& Path)
{
    std::error_code Error;
    return fs::is_character_file(fs::status(Path, Error));  // follows links
}

// Names of a folder's entries; none when it cannot be read.
std::vector<std::string> EntryNames(const std::string& Folder)
{
    std::vector<std::string> Names;
    std::error_code Error;
    fs::directory_iterator It(Folder, Error), End;
    for (; !Error && It != End; It.increment(Error))
        Names.push_back(It->path().filename().string());
    return Names;
}

}  // namespace

std::string BuiltInPortRefusal(int Index, const TPortListSources& Sources)
{
    const std::string TtyName = kTtySPrefix + std::to_string(Index);
    // The console first: frames sent there would reach the kernel's
    // messages and its login, and leave it at another rate.
    if (IsKernelConsole(Sources, TtyName))
        return Sources.DevFolder + "/" + TtyName + " is the kernel console";
    if (!HasUart(Sources, TtyName))
        return Sources.DevFolder + "/" + TtyName + " has no UART behind it";
    return {};
}

std::vector<TComPortEntry> ListBuiltInPorts(const TPortListSources& Sources)
{
    std::vector<std::string> TtyNames = EntryNames(Sources.SysClassTty);
    if (TtyNames.empty())
        TtyNames = EntryNames(Sources.DevFolder);  // no sysfs: look at the nodes
    std::map<int, TComPortEntry> ByNumber;
    for (const std::string& TtyName : TtyNames) {
        const int Index = TtySIndex(TtyName);
        if (Index < 0 || Index + 1 > kMaxComNumber)
            continue;
        const std::string Device = Sources.DevFolder + "/" + TtyName;
        if (!IsCharDevice(Device) || !BuiltInPortRefusal(Index, Sources).empty())
            continue;
        ByNumber[Index + 1] = {Index + 1, "COM" + std::to_string(Index + 1), Device, {}};
    }
    std::vector<TComPortEntry> Ports;
    for (auto& [Number, Entry] : ByNumber)
        Ports.push_back(std::move(Entry));
    return Ports;
}

std::vector<TComPortEntry> ListComPorts(const TPortListSources& Sources)
{
    const std::string Folder = Sources.RegisterFolder.empty() ? ComRegisterFolder() : Sources.RegisterFolder;
    std::map<int, TComPortEntry> ByNumber;

    // Every register entry claims its number, even a dangling one: COMn then
    // names the link, not /dev/ttyS<n-1>. Only a link whose device is there
    // is listed (an unplugged adapter or a simulator that has gone is not).
    std::set<int> Claimed;
    for (const std::string& Name : Folder.empty() ? std::vector<std::string>() : EntryNames(Folder)) {
        const int Number = ComNumberOfRegisterName(Name);
        if (Number == 0)
            continue;
        Claimed.insert(Number);
        const fs::path Link = fs::path(Folder) / Name;
        if (!IsCharDevice(Link))
            continue;
        std::error_code Error;
        fs::path Target = fs::read_symlink(Link, Error);
        if (Error)
            Target = Link;  // a device node placed in the folder itself
        // A link whose device has changed is listed with its reason: its
        // open refuses it.
        ByNumber[Number] = {Number, Name, Target.string(), StaleLinkReason(Folder, Number, Sources)};
    }
    // Two names on one device: each later one says which it repeats.
    std::map<dev_t, int> FirstOnDevice;
    for (auto& [Number, Entry] : ByNumber) {
        struct stat Info;
        if (::stat((fs::path(Folder) / Entry.Name).c_str(), &Info) != 0)
            continue;
        const auto [First, New] = FirstOnDevice.emplace(Info.st_rdev, Number);
        if (!New && Entry.Note.empty())
            Entry.Note = "same device as COM" + std::to_string(First->second);
    }

    for (TComPortEntry& Entry : ListBuiltInPorts(Sources))
        if (!Claimed.count(Entry.Number))
            ByNumber[Entry.Number] = std::move(Entry);

    std::vector<TComPortEntry> Ports;
    Ports.reserve(ByNumber.size());
    for (auto& [Number, Entry] : ByNumber)
        Ports.push_back(std::move(Entry));
    return Ports;
}

}  // namespace platform
