/*
 * Gives serial devices COM numbers, and takes them away, by making and removing symbolic links in
 * the register folder. RunComPorts picks the command, turns its words into numbers and turns a
 * raised EComPorts into a message and an exit status. Adding starts from a snapshot by
 * ListSerialDevices, matches the device by device number, settles the COM number and only then
 * writes. Removing works on the folder itself without a listing. The folder on disk is the only
 * state kept between calls, and another process may change it after the snapshot, so the final
 * system calls have their own error cases.
 */
#include "comports/ComPortsCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comports/SerialDevices.h"
#include "platform/posix/ComRegister.h"

namespace comports {

namespace fs = std::filesystem;

namespace {

std::string ComName(int Number)
{
    return "COM" + std::to_string(Number);
}

std::string SystemError(int Code)
{
    return std::strerror(Code);
}

std::string NoRegister()
{
    return "there is no COM port register: no home folder (set HOME or CORLITH_COMPORTS)";
}

// The device number of the character device that Path names; 0 otherwise.
dev_t DeviceNumber(const std::string& Path)
{
    // stat follows links, so a by-id link and the node behind it give the same st_rdev; that is
    // what lets AddComPort match a device under either name.
    struct stat Info;
    if (::stat(Path.c_str(), &Info) != 0 || !S_ISCHR(Info.st_mode))
        return 0;
    return Info.st_rdev;
}

const char* kUsage =
    "Usage: corlith-comports [list]\n"
    "       corlith-comports add DEVICE [COMn]\n"
    "       corlith-comports remove COMn\n"
    "Gives serial devices the COM numbers by which corlith opens them.\n\n"
    "  list                 the serial devices present, with their COM numbers\n"
    "  add DEVICE [COMn]    give DEVICE (ttyUSB0, /dev/ttyACM0, a /dev/serial/by-id\n"
    "                       name) the next free COM number (COM1 to COM9, which\n"
    "                       corlith's Serial Port dialog offers), or COMn (COM1 to\n"
    "                       COM256; corlith-flash opens them all); its\n"
    "                       /dev/serial/by-id name is linked when it has one\n"
    "  remove COMn          take the COM number away\n\n"
    "The numbers are symbolic links in the COM port register folder,\n"
    "$CORLITH_COMPORTS or ${XDG_CONFIG_HOME:-~/.config}/corlith/comports.\n";

}  // namespace

// Accepts up to 999 and leaves the upper limit to AddComPort and RemoveComPort. "COM007" gives 7;
// "COM0" gives 0 and so counts as no number; "Com1" gives 0 because of its mixed case.
int ParseComNumber(const std::string& Text)
{
    std::string Digits = Text;
    // A bare "COM" is not longer than 3, so it keeps its letters and fails the digit test below.
    if (Digits.size() > 3 && (Digits.compare(0, 3, "COM") == 0 || Digits.compare(0, 3, "com") == 0))
        Digits = Digits.substr(3);
    // The limit of three digits also keeps stoi from raising on an overflow.
    if (Digits.empty() || Digits.size() > 3 ||
        !std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return 0;
    return std::stoi(Digits);
}

// All checks on device and number come before the first write, so a refusal by them leaves the
// register as it was. The owner record is brought up to date only once the link exists.
int AddComPort(const std::string& Device, std::optional<int> Number, const platform::TPortListSources& Sources)
{
    // Found below is an iterator into View.Devices, so View has to stay alive and unchanged to the
    // end.
    const TSerialDeviceView View = ListSerialDevices(Sources);
    if (View.RegisterFolder.empty())
        throw EComPorts(NoRegister());

    // A bare name is looked up in the device folder: with /dev there, "ttyUSB0" becomes
    // "/dev/ttyUSB0". Anything with a slash is used as given.
    const std::string Path = Device.find('/') == std::string::npos ? Sources.DevFolder + "/" + Device : Device;
    const dev_t Wanted = DeviceNumber(Path);
    if (Wanted == 0) {
        struct stat Info;
        throw EComPorts(Device + ": " + (::stat(Path.c_str(), &Info) != 0 ? "no such device (is it plugged in?)"
                                                                          : "not a serial device"));
    }
    const auto Found = std::find_if(View.Devices.begin(), View.Devices.end(), [&](const TSerialDevice& D) {
        return DeviceNumber(D.Node) == Wanted;
    });
    if (Found == View.Devices.end()) {
        // A console or a built-in port without a UART is no serial port:
        // say which it is rather than merely what it is not.
        if (const std::string Console = platform::ConsoleRefusal(Path, Sources); !Console.empty())
            throw EComPorts(Device + " cannot have a COM number: " + Console);
        // Only "ttyS" with one to three digits gets the built-in explanation: "ttyS12" asks about
        // port 12, while "ttyS1000" is too long and gets the general message.
        const std::string Name = fs::path(Path).filename().string();
        if (Name.size() > 4 && Name.compare(0, 4, "ttyS") == 0 &&
            Name.find_first_not_of("0123456789", 4) == std::string::npos && Name.size() <= 7)
            if (const std::string Why = platform::BuiltInPortRefusal(std::stoi(Name.substr(4)), Sources);
                !Why.empty())
                throw EComPorts(Device + ": " + Why + ", not a serial port (see corlith-comports list)");
        throw EComPorts(Device + ": not a serial device (see corlith-comports list)");
    }
    // The number may also be a built-in port's default, which has no link in the register; such a
    // port is refused here too.
    if (Found->ComNumber != 0)
        throw EComPorts(Device + " already is " + ComName(Found->ComNumber) + " (" + Found->Name + ")");

    // Taken also holds the numbers of entries whose device is absent, so an unplugged adapter
    // keeps its number.
    auto IsTaken = [&](int N) { return std::count(View.Taken.begin(), View.Taken.end(), N) > 0; };
    if (Number) {
        if (*Number < kFirstComNumber || *Number > kLastRegisterNumber)
            throw EComPorts(ComName(*Number) + " is outside COM1 to " + ComName(kLastRegisterNumber) +
                            ", the numbers a serial port can have");
        if (IsTaken(*Number))
            throw EComPorts(ComName(*Number) + " is taken (corlith-comports list shows by what)");
    } else {
        // The loop ends as soon as Number is set, which gives the lowest free one: with 1, 2 and 4
        // taken it is 3.
        for (int N = kFirstComNumber; N <= kLastComNumber && !Number; ++N)
            if (!IsTaken(N))
                Number = N;
        if (!Number)
            throw EComPorts("COM1 to COM9 are all taken: remove one first (corlith-comports remove COMn)");
    }

    // The error_code form does not throw a filesystem error, which RunComPorts would not catch. A
    // folder that already exists is no error.
    std::error_code Error;
    fs::create_directories(View.RegisterFolder, Error);
    if (Error)
        throw EComPorts("cannot create the COM port register " + View.RegisterFolder + ": " + Error.message());
    const std::string Link = View.RegisterFolder + "/" + ComName(*Number);
    // symlink never replaces: a number taken meanwhile fails with EEXIST.
    if (::symlink(Found->Name.c_str(), Link.c_str()) != 0) {
        // errno is saved first, because building the message may change it.
        const int Code = errno;
        if (Code == EEXIST)
            throw EComPorts(ComName(*Number) + " is taken (corlith-comports list shows by what)");
        throw EComPorts("cannot write " + Link + ": " + SystemError(Code));
    }
    // A node without a stable name (no /dev/serial/by-id link) may go to
    // another adapter later: the register keeps which hardware it was.
    if (Found->Name == Found->Node)
        platform::RecordLinkDevice(View.RegisterFolder, *Number, Found->Name, Sources);
    else
        platform::ForgetLinkRecord(View.RegisterFolder, *Number);
    return *Number;
}

// Needs no present device, so the number of an unplugged adapter can be taken away as well. A
// built-in port's default number has no link and is reported as not given.
std::string RemoveComPort(int Number, const platform::TPortListSources& Sources)
{
    const std::string Folder = RegisterFolderOf(Sources);
    if (Folder.empty())
        throw EComPorts(NoRegister());
    if (Number < 1 || Number > kLastRegisterNumber)
        throw EComPorts(ComName(Number) + " cannot be in the register (COM1 to " + ComName(kLastRegisterNumber) +
                        ")");
    const std::string Name = ComName(Number);

    // The entry is looked at and removed through the folder's descriptor and
    // never followed: only the link in the folder goes.
    const int Dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir < 0) {
        const int Code = errno;
        if (Code == ENOENT)
            throw EComPorts(Name + " has not been given (the register " + Folder + " does not exist)");
        throw EComPorts("cannot read the register " + Folder + ": " + SystemError(Code));
    }
    struct stat Info;
    std::string Target;
    // Holds the first failure until the descriptor is closed; the errors are raised after that, so
    // those paths cannot leak it. The branch for an entry that is no link closes it itself.
    int Code = 0;
    if (::fstatat(Dir, Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0) {
        Code = errno;
    } else if (!S_ISLNK(Info.st_mode)) {
        ::close(Dir);
        throw EComPorts(Folder + "/" + Name + " is not a link; left alone");
    } else {
        char Buffer[4096];
        // readlinkat writes no terminating zero, so N alone gives the length. A failure leaves
        // Target empty and does not stop the removal. It must run before the unlink, after which
        // the target is lost.
        const ssize_t N = ::readlinkat(Dir, Name.c_str(), Buffer, sizeof Buffer);
        if (N > 0)
            Target.assign(Buffer, static_cast<size_t>(std::min<ssize_t>(N, sizeof Buffer)));
        // The record is dropped only once the link is gone; a failed removal keeps both.
        if (::unlinkat(Dir, Name.c_str(), 0) != 0)
            Code = errno;
        else
            platform::ForgetLinkRecord(Folder, Number);
    }
    ::close(Dir);
    // ENOENT may come from the look or from the unlink, so an entry that vanished in between is
    // reported as not given.
    if (Code == ENOENT)
        throw EComPorts(Name + " has not been given (corlith-comports list shows the numbers)");
    if (Code != 0)
        throw EComPorts("cannot remove " + Folder + "/" + Name + ": " + SystemError(Code));
    return Target;
}

// Text is appended to Out and Err, which are not cleared first. Exceptions other than EComPorts
// pass through to the caller.
int RunComPorts(const std::vector<std::string>& Args, std::string& Out, std::string& Err,
                const platform::TPortListSources& Sources)
{
    const std::string Command = Args.empty() ? "list" : Args[0];
    // Returns the status 2 itself, so that a command can report a problem and leave in one
    // statement.
    auto Usage = [&](const std::string& Problem) {
        Err += "corlith-comports: " + Problem + "\n" + kUsage;
        return 2;
    };
    try {
        if (Command == "--help" || Command == "-h" || Command == "help") {
            Out += kUsage;
            return 0;
        }
        if (Command == "list") {
            if (Args.size() > 1)
                return Usage("list takes no arguments");
            Out += FormatDeviceList(ListSerialDevices(Sources));
            return 0;
        }
        if (Command == "add") {
            if (Args.size() < 2 || Args.size() > 3)
                return Usage("add takes a device and, if wanted, a COM number");
            // Stays empty when no number was given, which tells AddComPort to choose one.
            std::optional<int> Number;
            if (Args.size() == 3) {
                Number = ParseComNumber(Args[2]);
                // "COM0" or "abc" ends here with status 2; "COM300" parses, and AddComPort refuses
                // it with status 1.
                if (*Number == 0)
                    return Usage("'" + Args[2] + "' is not a COM number (COM1 to " + ComName(kLastRegisterNumber) +
                                 ")");
            }
            const int Given = AddComPort(Args[1], Number, Sources);
            const std::string Folder = RegisterFolderOf(Sources);
            std::error_code Ignored;
            // The link is read back to show what was really written. If that read fails the target
            // prints empty, but the finished add still counts as done.
            Out += ComName(Given) + " -> " + fs::read_symlink(Folder + "/" + ComName(Given), Ignored).string() + "\n";
            // True only for a number asked for, since the automatic choice stops at COM9.
            if (Given > kLastComNumber)
                Out += "(corlith's Serial Port dialog chooses COM1 to COM9 only; corlith-flash " + ComName(Given) +
                       " opens it)\n";
            return 0;
        }
        if (Command == "remove") {
            if (Args.size() != 2)
                return Usage("remove takes one COM number");
            const int Number = ParseComNumber(Args[1]);
            if (Number == 0)
                return Usage("'" + Args[1] + "' is not a COM number (COM1 to " + ComName(kLastRegisterNumber) + ")");
            const std::string Target = RemoveComPort(Number, Sources);
            // An empty target means that the link could not be read before it went, so the "was"
            // part is left out.
            Out += ComName(Number) + " removed" + (Target.empty() ? "" : " (was " + Target + ")") + "\n";
            return 0;
        }
        return Usage("unknown command '" + Command + "'");
    } catch (const EComPorts& E) {
        Err += "corlith-comports: " + E.Message() + "\n";
        return 1;
    }
}

}  // namespace comports
