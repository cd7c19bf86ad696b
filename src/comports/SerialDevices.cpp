/*
 * Builds one picture of the serial devices present and the COM numbers in use, and formats it as
 * text. ListSerialDevices first gathers devices from by-id links, USB nodes and built-in ports,
 * joining different names of one device by its device number. It then hands out numbers, register
 * entries before built-in defaults. Both orders matter: the first source to show a device decides
 * its name, and a default number yields to the register. FormatDeviceList works from the finished
 * view alone.
 */
#include "comports/SerialDevices.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include <sys/stat.h>

#include "platform/posix/ComRegister.h"

namespace comports {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsbPrefixes[] = {"ttyUSB", "ttyACM"};
constexpr const char* kByIdFolder = "serial/by-id";

// The device number of the character device that Path names (links
// followed); 0 when it is none.
dev_t DeviceNumber(const std::string& Path)
{
    struct stat Info;
    if (::stat(Path.c_str(), &Info) != 0 || !S_ISCHR(Info.st_mode))
        return 0;
    return Info.st_rdev;
}

// Sorted because a directory is read in no fixed order, and the first name of a device wins later.
// A missing or unreadable folder gives an empty list; an error midway ends the list early.
std::vector<std::string> SortedEntryNames(const std::string& Folder)
{
    std::vector<std::string> Names;
    std::error_code Error;
    fs::directory_iterator It(Folder, Error), End;
    for (; !Error && It != End; It.increment(Error))
        Names.push_back(It->path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// "ttyUSB<k>" or "ttyACM<k>" with a decimal k.
bool IsUsbTtyName(const std::string& Name)
{
    // The name must be longer than the prefix, since all_of is true for an empty range and a bare
    // "ttyUSB" would pass.
    for (std::string Prefix : kUsbPrefixes)
        if (Name.size() > Prefix.size() && Name.compare(0, Prefix.size(), Prefix) == 0 &&
            std::all_of(Name.begin() + static_cast<long>(Prefix.size()), Name.end(),
                        [](char C) { return C >= '0' && C <= '9'; }))
            return true;
    return false;
}

}  // namespace

// A folder set in Sources wins over the platform's. The result may be empty, which callers must
// take as having no register.
std::string RegisterFolderOf(const platform::TPortListSources& Sources)
{
    return Sources.RegisterFolder.empty() ? platform::ComRegisterFolder() : Sources.RegisterFolder;
}

TSerialDeviceView ListSerialDevices(const platform::TPortListSources& Sources)
{
    TSerialDeviceView View;
    View.RegisterFolder = RegisterFolderOf(Sources);
    std::map<dev_t, size_t> IndexOf;  // device number -> View.Devices

    // Stable names first, so that the node they point at joins them.
    const fs::path ById = fs::path(Sources.DevFolder) / kByIdFolder;
    for (const std::string& Name : SortedEntryNames(ById.string())) {
        const fs::path Link = ById / Name;
        const dev_t Number = DeviceNumber(Link.string());
        // Of two by-id names for one device the first in sorted order is kept. Skipping 0 also
        // keeps that value out of IndexOf, which the lookups below rely on.
        if (Number == 0 || IndexOf.count(Number))
            continue;
        std::error_code Error;
        const fs::path Target = fs::read_symlink(Link, Error);
        // Resolves the link text without touching the disk: "../../ttyUSB0" under
        // /dev/serial/by-id becomes "/dev/ttyUSB0". If the link cannot be read, it stands as its
        // own node.
        const std::string Node = Error ? Link.string() : (ById / Target).lexically_normal().string();
        IndexOf[Number] = View.Devices.size();
        View.Devices.push_back({Link.string(), Node, false, 0});
    }
    for (const std::string& Name : SortedEntryNames(Sources.DevFolder)) {
        const std::string Node = Sources.DevFolder + "/" + Name;
        const dev_t Number = IsUsbTtyName(Name) ? DeviceNumber(Node) : 0;
        if (Number == 0 || IndexOf.count(Number))
            continue;
        IndexOf[Number] = View.Devices.size();
        View.Devices.push_back({Node, Node, false, 0});
    }
    const std::vector<platform::TComPortEntry> BuiltIn = platform::ListBuiltInPorts(Sources);
    for (const platform::TComPortEntry& Port : BuiltIn) {
        const dev_t Number = DeviceNumber(Port.Device);
        if (Number == 0 || IndexOf.count(Number))
            continue;
        IndexOf[Number] = View.Devices.size();
        View.Devices.push_back({Port.Device, Port.Device, true, 0});
    }

    // Register entries: each claims its number; one that names a listed
    // device gives it that number (the lowest, when it has several).
    std::set<int> Taken;
    if (!View.RegisterFolder.empty()) {
        // Keyed by number because names sort as text, with COM10 before COM2; the lowest number
        // has to come first to be the one a device gets.
        std::map<int, std::string> Entries;
        for (const std::string& Name : SortedEntryNames(View.RegisterFolder))
            if (const int Number = platform::ComNumberOfRegisterName(Name))
                Entries[Number] = Name;
        for (const auto& [Number, Name] : Entries) {
            // Claimed before the device is looked at, so an absent or stale entry still blocks its
            // number.
            Taken.insert(Number);
            const fs::path Entry = fs::path(View.RegisterFolder) / Name;
            const dev_t Device = DeviceNumber(Entry.string());
            auto It = IndexOf.find(Device);
            const std::string Stale = platform::StaleLinkReason(View.RegisterFolder, Number, Sources);
            // An entry that fails any of these tests goes to Others. With COM3 and COM5 linked to
            // one device, COM3 becomes its number and COM5 is noted as "same device as COM3".
            if (Device != 0 && It != IndexOf.end() && View.Devices[It->second].ComNumber == 0 && Stale.empty()) {
                View.Devices[It->second].ComNumber = Number;
                continue;
            }
            std::error_code Error;
            const fs::path Target = fs::read_symlink(Entry, Error);
            std::string Note = Stale;
            if (Note.empty() && Device != 0 && It != IndexOf.end() && View.Devices[It->second].ComNumber != 0)
                Note = "same device as COM" + std::to_string(View.Devices[It->second].ComNumber);
            View.Others.push_back({Number, Error ? Entry.string() : Target.string(), Device != 0, Note});
        }
    }
    // A built-in port without a register entry is COM<k+1> unless the
    // register has taken that number.
    for (const platform::TComPortEntry& Port : BuiltIn) {
        auto It = IndexOf.find(DeviceNumber(Port.Device));
        // If the default is taken, the port keeps ComNumber 0 and is listed with "-".
        if (It == IndexOf.end() || Taken.count(Port.Number))
            continue;
        TSerialDevice& Device = View.Devices[It->second];
        // A port numbered by the register keeps that number and does not claim its default: with
        // the first port registered as COM5, COM1 stays free.
        if (Device.ComNumber == 0) {
            Device.ComNumber = Port.Number;
            Taken.insert(Port.Number);
        }
    }
    View.Taken.assign(Taken.begin(), Taken.end());
    return View;
}

std::string FormatDeviceList(const TSerialDeviceView& View)
{
    std::string Text;
    if (View.RegisterFolder.empty())
        Text += "COM port register: none (no home folder)\n";
    else
        Text += "COM port register: " + View.RegisterFolder + "\n";
    auto Line = [&Text](int ComNumber, const std::string& Name, const std::string& Note) {
        std::string Column = ComNumber ? "COM" + std::to_string(ComNumber) : "-";
        // Pads to 6 characters but leaves at least one space: "COM3" fills up to 6, "COM256" grows
        // to 7.
        Column.resize(std::max<size_t>(Column.size() + 1, 6), ' ');
        Text += Column + Name + (Note.empty() ? "" : "  (" + Note + ")") + "\n";
    };
    if (View.Devices.empty() && View.Others.empty())
        Text += "no serial devices found\n";
    for (const TSerialDevice& Device : View.Devices) {
        std::string Note = Device.BuiltIn ? "built-in" : "";
        // Name and Node differ for a device found by its by-id link, so the short node name is
        // shown beside the long stable one.
        if (Device.Node != Device.Name)
            Note = fs::path(Device.Node).filename().string();
        Line(Device.ComNumber, Device.Name, Note);
    }
    // A stale or duplicate note goes before "not present", which appears only for an absent device
    // without a note.
    for (const TOtherEntry& Entry : View.Others)
        Line(Entry.ComNumber, Entry.Target, !Entry.Note.empty() ? Entry.Note : Entry.Present ? "" : "not present");
    return Text;
}

}  // namespace comports
