#include "PortGuard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// A lock file is a few bytes: a pid, in ASCII (ten columns and a newline)
// or as a binary int.
constexpr size_t kMaxLockFileSize = 64;

bool Alive(int Pid)
{
    return Pid > 0 && (::kill(Pid, 0) == 0 || errno == EPERM);
}

// The pid a lock file holds; 0 when it holds none.
int LockPid(const std::string& File)
{
    std::ifstream In(File, std::ios::binary);
    std::string Bytes;
    Bytes.resize(kMaxLockFileSize);
    In.read(Bytes.data(), std::streamsize(Bytes.size()));
    Bytes.resize(size_t(In.gcount()));
    if (Bytes.empty())
        return 0;
    if (Bytes.find_first_not_of(" \t\r\n0123456789") == std::string::npos)
        return std::atoi(Bytes.c_str());
    if (Bytes.size() == sizeof(int)) {
        int Pid = 0;
        std::copy(Bytes.begin(), Bytes.end(), reinterpret_cast<char*>(&Pid));
        return Pid;
    }
    return 0;
}

}  // namespace

bool IsTerminalDevice(dev_t Device)
{
    const unsigned Major = major(Device), Minor = minor(Device);
    // The kernel's tty drivers, each with its major and its minor or range
    // of minors: "serial  /dev/ttyS  4 64-111 serial".
    std::ifstream Drivers("/proc/tty/drivers");
    const bool Listed = Drivers.is_open();
    for (std::string Line; std::getline(Drivers, Line);) {
        std::istringstream Fields(Line);
        std::string Driver, Node, Minors;
        unsigned DriverMajor = 0;
        if (!(Fields >> Driver >> Node >> DriverMajor >> Minors) || DriverMajor != Major)
            continue;
        unsigned First = 0, Last = 0;
        const int Read = std::sscanf(Minors.c_str(), "%u-%u", &First, &Last);
        if ((Read == 1 && Minor == First) || (Read == 2 && Minor >= First && Minor <= Last))
            return true;
    }
    // Without the list, sysfs tells the class of a device it knows.
    std::error_code Error;
    const fs::path Class = fs::read_symlink("/sys/dev/char/" + std::to_string(Major) + ":" + std::to_string(Minor) +
                                                "/subsystem",
                                            Error);
    if (!Error)
        return Class.filename() == "tty";
    return !Listed;  // neither tells: taken as a terminal, and checked
}

std::string ProgramOf(int Pid)
{
    std::string Name;
    std::getline(std::ifstream("/proc/" + std::to_string(Pid) + "/comm"), Name);
    return Name;
}

std::vector<THolder> DeviceHolders(dev_t Device)
{
    std::vector<THolder> Found;
    const std::string Self = std::to_string(::getpid());
    std::error_code Error;
    for (fs::directory_iterator Proc("/proc", Error), End; !Error && Proc != End; Proc.increment(Error)) {
        const std::string Pid = Proc->path().filename().string();
        if (Pid.find_first_not_of("0123456789") != std::string::npos || Pid == Self)
            continue;
        std::error_code FdError;
        for (fs::directory_iterator Fd(Proc->path() / "fd", FdError), FdEnd; !FdError && Fd != FdEnd;
             Fd.increment(FdError)) {
            // stat follows the descriptor's link to its node without opening it.
            struct stat Info;
            if (::stat(Fd->path().c_str(), &Info) != 0 || !S_ISCHR(Info.st_mode) || Info.st_rdev != Device)
                continue;
            Found.push_back({std::atoi(Pid.c_str()), ProgramOf(std::atoi(Pid.c_str()))});
            break;
        }
    }
    return Found;
}

std::string LockFolder()
{
    const char* Folder = std::getenv("CORLITH_LOCK_DIR");
    return Folder && *Folder ? Folder : "/var/lock";
}

THolder UucpLockHolder(const std::string& Node, dev_t Device, std::string& LockFile)
{
    const std::string Folder = LockFolder();
    // The names the programs that lock use: the node's own name
    // (LCK..ttyUSB0), its path under /dev with '/' as '_' (LCK..pts_3), and
    // the device number (LCK.004.064).
    std::vector<std::string> Names{"LCK.." + fs::path(Node).filename().string()};
    if (Node.rfind("/dev/", 0) == 0) {
        std::string Below = Node.substr(5);
        for (char& C : Below)
            if (C == '/')
                C = '_';
        if (Names[0] != "LCK.." + Below)
            Names.push_back("LCK.." + Below);
    }
    char Numbered[32];
    std::snprintf(Numbered, sizeof Numbered, "LCK.%03u.%03u", major(Device), minor(Device));
    Names.push_back(Numbered);
    for (const std::string& Name : Names) {
        const std::string File = Folder + "/" + Name;
        const int Pid = LockPid(File);
        if (Pid == ::getpid() || !Alive(Pid))
            continue;  // no lock, ours, or stale: its program has ended
        LockFile = File;
        return {Pid, ProgramOf(Pid)};
    }
    return {};
}

}  // namespace platform
