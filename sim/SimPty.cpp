#include "SimPty.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "SimOptions.h"
#include "platform/posix/ComRegister.h"

namespace sim {
namespace {

[[noreturn]] void Fail(const std::string& What, int Errno)
{
    throw ESim(What + ": " + std::strerror(Errno));
}

int BaudOf(speed_t Speed)
{
    switch (Speed) {
    case B0: return 0;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return -1;  // another rate (termios2) than the device knows
    }
}

}  // namespace

TPtyMaster::TPtyMaster()
{
    FFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FFd < 0)
        Fail("cannot open a pseudo-terminal", errno);
    char Name[128];
    if (::grantpt(FFd) != 0 || ::unlockpt(FFd) != 0 || ::ptsname_r(FFd, Name, sizeof Name) != 0) {
        const int E = errno;
        ::close(FFd);
        Fail("cannot prepare the pseudo-terminal", E);
    }
    FSlavePath = Name;
    // Raw on the master, or the line discipline would echo the device's own
    // bytes back to it before the tool sets its mode.
    termios Tio{};
    if (::tcgetattr(FFd, &Tio) == 0) {
        ::cfmakeraw(&Tio);
        ::tcsetattr(FFd, TCSANOW, &Tio);
    }
}

TPtyMaster::~TPtyMaster()
{
    if (FFd >= 0)
        ::close(FFd);
}

int TPtyMaster::LineBaud() const
{
    termios Tio{};
    if (::tcgetattr(FFd, &Tio) != 0)
        return 0;
    return BaudOf(::cfgetospeed(&Tio));
}

TComLink::TComLink(int ComNumber, const std::string& SlavePath, bool ReplaceLive)
    : FTarget(SlavePath)
{
    const std::string Folder = platform::ComRegisterFolder();
    if (Folder.empty())
        throw ESim("cannot register COM" + std::to_string(ComNumber) +
                   ": no COM port register without a home folder (set CORLITH_COMPORTS)");
    std::error_code Ec;
    std::filesystem::create_directories(Folder, Ec);
    if (Ec)
        throw ESim("cannot create the COM port register " + Folder + ": " + Ec.message());
    FPath = Folder + "/COM" + std::to_string(ComNumber);

    struct stat Info;
    if (::lstat(FPath.c_str(), &Info) == 0) {
        if (!S_ISLNK(Info.st_mode))
            throw ESim("cannot register COM" + std::to_string(ComNumber) + ": " + FPath +
                       " exists and is not a link");
        char Old[512];
        const ssize_t N = ::readlink(FPath.c_str(), Old, sizeof Old - 1);
        const std::string OldTarget = N > 0 ? std::string(Old, static_cast<size_t>(N)) : std::string();
        struct stat Target;
        // A link whose simulator has ended is dead even when another
        // program now has its pty.
        const bool Live = ::stat(FPath.c_str(), &Target) == 0 &&
                          platform::StaleLinkReason(Folder, ComNumber).empty();
        if (Live && !ReplaceLive)
            throw ESim("cannot register COM" + std::to_string(ComNumber) + ": it is in use by " +
                       OldTarget);
        if (::unlink(FPath.c_str()) != 0 && errno != ENOENT)
            Fail("cannot replace " + FPath, errno);
    }
    if (::symlink(SlavePath.c_str(), FPath.c_str()) != 0)
        Fail("cannot register COM" + std::to_string(ComNumber) + " as " + FPath, errno);
    // The link holds while this process runs: a tool that finds it after
    // the simulator has ended knows the pty may be another program's.
    platform::RecordLinkOwner(Folder, ComNumber, SlavePath);
    FFolder = Folder;
    FNumber = ComNumber;
}

TComLink::~TComLink()
{
    // Only our own link goes: another simulator may have taken the number.
    char Now[512];
    const ssize_t N = ::readlink(FPath.c_str(), Now, sizeof Now - 1);
    if (N > 0 && std::string(Now, static_cast<size_t>(N)) == FTarget) {
        ::unlink(FPath.c_str());
        platform::ForgetLinkRecord(FFolder, FNumber, FTarget);
    }
}

}  // namespace sim
