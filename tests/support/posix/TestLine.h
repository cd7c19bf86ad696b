// The serial tests' view of the line on POSIX: a pty pair registered as COMn
// in a register folder of the test's own, with the test as the device on
// the master side, and what the system reports there.
#pragma once

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/LineRate.h"
#include "platform/PtyPair.h"  // tests/platform
#include "support/ComRegisterFolder.h"

namespace testing_support {

// Codes the port reports on this system.
constexpr int kCodeHeldPort = EWOULDBLOCK;  // the other holder's lock
constexpr int kCodeClosedHandle = EBADF;
constexpr int kCodeMissingPort = ENOENT;
constexpr int kCodeNoThread = EAGAIN;  // a thread that cannot start
// The device side sees the rates without a termios B constant (14400,
// 56000), set through termios2.
constexpr bool kLineShowsEveryRate = true;

using TTestRegister = TComRegisterFolder;

class TTestLine : public TPtyPair {
public:
    TTestLine(TTestRegister& Register, int ComNumber) : FRegister(Register)
    {
        if (!SlavePath.empty())
            FRegister.Link(ComNumber, SlavePath);
        FComNumber = ComNumber;
    }
    bool Ready() const { return !SlavePath.empty(); }
    // The path the port's device has.
    std::string DevicePath() const { return FRegister.Folder + "/COM" + std::to_string(FComNumber); }
    // The rate the port set, as the device side sees it; 0 when unknown.
    uint32_t LineRate() const
    {
        uint32_t Seen = 0;
        return platform::GetLineRate(Master, Seen) == 0 ? Seen : 0;
    }
    // Whether the port asked for XON/XOFF on output.
    bool OutputXonXoff() const
    {
        termios Tio{};
        return ::tcgetattr(Master, &Tio) == 0 && (Tio.c_iflag & IXON);
    }

private:
    TTestRegister& FRegister;
    int FComNumber = 0;
};

// Another program's hold on the line, for as long as the object lives.
class THeldLine {
public:
    explicit THeldLine(const TTestLine& Line)
    {
        FFd = ::open(Line.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~THeldLine() { Release(); }
    THeldLine(const THeldLine&) = delete;
    THeldLine& operator=(const THeldLine&) = delete;
    bool Held() const { return FFd >= 0; }
    void Release()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};

// User plus system CPU time of a thread of this process, in clock ticks
// (1/100 s).
inline long ThreadCpuTicks(int Tid)
{
    std::ifstream Stat("/proc/self/task/" + std::to_string(Tid) + "/stat");
    std::string Line;
    std::getline(Stat, Line);
    std::istringstream Fields(Line.substr(Line.rfind(')') + 2));
    std::string Field;
    long UserTicks = 0, SystemTicks = 0;
    for (int Index = 3; Fields >> Field; ++Index) {
        if (Index == 14)
            UserTicks = std::stol(Field);
        if (Index == 15) {
            SystemTicks = std::stol(Field);
            break;
        }
    }
    return UserTicks + SystemTicks;
}

}  // namespace testing_support
