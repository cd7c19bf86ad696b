/*
 * Turns the error code of a failed open into a sentence that says what is wrong and what the user
 * can do. OpenFailureText first looks for a refusal recorded at the open, then for a console
 * behind the name, and only then goes by the code, handing the common cases to a helper each. The
 * helpers look at the file system again when they are called, so they describe the device as it is
 * now, and fall back to general words when a lookup fails.
 */
#include "platform/OpenFailure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/ComRegister.h"
#include "PortGuard.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// n of "COM<n>", else 0.
int ComNumberOf(const std::string& Name)
{
    // Six characters at most keep the number to three digits, so it cannot overflow: COM12 gives
    // 12, while COM0, COM1000 and COM1x give 0 and are then handled as plain paths.
    if (Name.size() < 4 || Name.size() > 6 || Name.compare(0, 3, "COM") != 0)
        return 0;
    int Number = 0;
    for (size_t I = 3; I < Name.size(); ++I) {
        if (Name[I] < '0' || Name[I] > '9')
            return 0;
        Number = Number * 10 + (Name[I] - '0');
    }
    return Number;
}

// True when this process has the character device Device open.
bool OpenHere(dev_t Device)
{
    std::error_code Error;
    // stat follows each descriptor's link to what it has open, and device numbers are compared, so
    // a port opened under another name is still found. An unreadable folder counts as not open.
    for (fs::directory_iterator Fd("/proc/self/fd", Error), End; !Error && Fd != End; Fd.increment(Error)) {
        struct stat Info;
        if (::stat(Fd->path().c_str(), &Info) == 0 && S_ISCHR(Info.st_mode) && Info.st_rdev == Device)
            return true;
    }
    return false;
}

std::string HeldBy(const std::string& Path)
{
    struct stat Info;
    std::string Text = Path + " is in use by another program";
    if (::stat(Path.c_str(), &Info) == 0 && S_ISCHR(Info.st_mode)) {
        const std::vector<THolder> Found = DeviceHolders(Info.st_rdev);
        // This process's own descriptors are searched only when DeviceHolders names nobody; a
        // holder that was found is always reported first.
        if (Found.empty() && OpenHere(Info.st_rdev))
            return Path + " is already open in this program under another name; name each port once";
        for (size_t I = 0; I < Found.size(); ++I)
            Text += (I ? ", " : ": ") + ("pid " + std::to_string(Found[I].Pid) + " (" + Found[I].Program + ")");
    }
    return Text + "; close it and try again";
}

std::string NoPermission(const std::string& Path)
{
    // Root is refused by no group: a security module or the driver says no.
    if (::geteuid() == 0)
        return "permission denied on " + Path + " although this program runs as root: a security module "
               "(AppArmor, SELinux) or the device's driver refuses it; the system log ('journalctl -k') says which";
    struct stat Info;
    // Stands in when stat or the group lookup fails. It is compared again below, so that the
    // suggested command then shows GROUP instead of these words.
    std::string Group = "that owns it";
    if (::stat(Path.c_str(), &Info) == 0)
        if (const group* Entry = ::getgrgid(Info.st_gid))
            Group = Entry->gr_name;
    // Joining root's group would hand a user root's files: the device wants
    // a group of its own.
    if (Group == "root")
        return "permission denied on " + Path + ": only root may open it (its group is root); ask the "
               "administrator for a udev rule that gives it a group such as dialout, then join that group";
    return "permission denied on " + Path + "; join the group " + Group + " ('sudo adduser $USER " +
           (Group == "that owns it" ? std::string("GROUP") : Group) + "'), then log out and in again";
}

std::string NotSerial(const std::string& Path)
{
    struct stat Info;
    std::string Kind = "not a serial device";
    if (::stat(Path.c_str(), &Info) == 0) {
        if (S_ISREG(Info.st_mode))
            Kind = "a regular file, not a serial device";
        else if (S_ISDIR(Info.st_mode))
            Kind = "a folder, not a serial device";
        else if (S_ISFIFO(Info.st_mode))
            Kind = "a FIFO, not a serial device";
        else if (S_ISCHR(Info.st_mode))
            Kind = "a character device that is not a terminal, not a serial device";
    }
    return Path + " is " + Kind + "; name the serial device instead";
}

std::string Missing(const std::string& ComName, const std::string& Path)
{
    const int Number = ComNumberOf(ComName);
    const std::string Add = "'corlith-comports add DEVICE " + ComName + "'";
    struct stat Info;
    // lstat looks at the link itself, so it succeeds on a dangling link, which is the case told
    // here; stat would fail on it just as the open did.
    if (Number > 0 && !Path.empty() && ::lstat(Path.c_str(), &Info) == 0 && S_ISLNK(Info.st_mode)) {
        std::error_code Error;
        const std::string Target = fs::read_symlink(Path, Error).string();
        return ComName + " links to " + Target +
               ", which is not there (unplugged, or the program that made it has ended); plug it in or give " +
               ComName + " another device with " + Add;
    }
    const std::string Folder = ComRegisterFolder();
    // DevicePathForComName gives the place of the absent link, or an empty path without a register
    // folder, when it found neither an alias, a link nor a usable built-in port. Any other path is
    // reported below under its own name.
    if (Number > 0 && (Path.empty() || Path == Folder + "/" + ComName)) {
        std::string Text = "no register link " + ComName;
        Text += Folder.empty() ? " (there is no register: no home folder)" : " in " + Folder;
        // Built-in ports count from zero: COM3 asks about port 2, /dev/ttyS2.
        const std::string Refusal = BuiltInPortRefusal(Number - 1);
        if (!Refusal.empty())
            Text += ", and " + Refusal;
        return Text + "; give " + ComName + " a device with " + Add + " (corlith-comports lists the devices)";
    }
    return Path + " does not exist; check the name (corlith-comports lists the serial devices)";
}

}  // namespace

std::string OpenFailureText(const std::string& ComName, int Code)
{
    // The reason the open gave for the node it looked at: the name may lead
    // elsewhere by now.
    if (std::string Refusal = LastRefusal(ComName); !Refusal.empty())
        return Refusal;
    // The name is resolved anew by the same rule that maps COM names to devices; anything that is
    // not COM1 to COM999 is used as the path it is.
    const std::string Link = ComNumberOf(ComName) > 0 ? DevicePathForComName(ComName) : ComName;
    if (std::string Console = ConsoleRefusal(Link, ConsoleSources()); !Console.empty())
        return Console;
    if (Code == ENOENT)
        return Missing(ComName, Link);
    // A register link is told by what it points at.
    std::error_code Error;
    // Follows one step only, so a link to another link is reported by the name it holds, not by
    // the final node. If the link cannot be read, the link's own path is used.
    const std::string Target = fs::is_symlink(Link, Error) ? fs::read_symlink(Link, Error).string() : Link;
    const std::string Path = Error || Target.empty() ? Link : Target;
    switch (Code) {
    case EACCES:
    case EPERM: return NoPermission(Path);
    case EBUSY:
    // Another holder shows up as EBUSY from the open itself or as EWOULDBLOCK from a lock that is
    // already taken, as flock reports it.
    case EWOULDBLOCK: return HeldBy(Path);
    case EISDIR:
    case ENOTTY:
    case EINVAL: return NotSerial(Path);
    case ENXIO:
    case ENODEV: return Path + " has no device behind it (unplugged, or no hardware); check the device";
    case EIO: return Path + " does not answer (input/output error); the device may have been unplugged";
    default: return Path + ": " + std::strerror(Code);
    }
}

}  // namespace platform
