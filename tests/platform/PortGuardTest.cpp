// Never a terminal in use, never a port another program reads or has
// locked: a pty of the test's own is given a holder (a child process that
// has it as its session's terminal, holds it open, or names it in a lock
// file of a lock folder of the test's own), then opened through the serial
// device layer. A refused pty is never opened: its settings stay as they
// were.
#include "platform/OpenFailure.h"
#include "platform/PortList.h"
#include "platform/SerialDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "PtyPair.h"
#include "platform/posix/ComRegister.h"
#include "support/ComRegisterFolder.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

namespace {

using namespace testing_support;

// A fresh pty echoes and reads lines; an open that set it raw would have
// turned both off.
bool Untouched(int Master)
{
    termios Tio{};
    return ::tcgetattr(Master, &Tio) == 0 && (Tio.c_lflag & ECHO) && (Tio.c_lflag & ICANON);
}

// A child process named Program that runs Setup, tells the test it is
// ready and then waits to be ended. Setup returns false when it failed.
class THolderProcess {
public:
    THolderProcess(const char* Program, const std::function<bool()>& Setup)
    {
        int Ready[2];
        if (::pipe2(Ready, O_CLOEXEC) != 0)
            return;
        Pid = ::fork();
        if (Pid == 0) {
            ::close(Ready[0]);
            ::prctl(PR_SET_NAME, Program);
            const char Told = Setup() ? 'y' : 'n';
            [[maybe_unused]] ssize_t Ignored = ::write(Ready[1], &Told, 1);
            for (;;)
                ::pause();
        }
        ::close(Ready[1]);
        pollfd Wait{Ready[0], POLLIN, 0};
        char Told = 0;
        if (Pid > 0 && ::poll(&Wait, 1, int(std::chrono::milliseconds(kTestDeadline).count())) == 1)
            Ok = ::read(Ready[0], &Told, 1) == 1 && Told == 'y';
        ::close(Ready[0]);
    }
    ~THolderProcess() { End(); }
    void End()
    {
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
        Pid = -1;
    }
    pid_t Pid = -1;
    bool Ok = false;
};

// Makes Slave the controlling terminal of a new session led by the caller,
// without keeping it open.
bool LeadASessionOn(const std::string& Slave)
{
    if (::setsid() < 0)
        return false;
    const int Fd = ::open(Slave.c_str(), O_RDWR | O_NOCTTY);
    if (Fd < 0 || ::ioctl(Fd, TIOCSCTTY, 0) != 0)
        return false;
    ::close(Fd);
    return true;
}

class PortGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Register.Made());
        ASSERT_FALSE(Locks.Path().empty());
        ASSERT_FALSE(Pty.SlavePath.empty());
        ::setenv("CORLITH_LOCK_DIR", Locks.Path().c_str(), 1);
        Register.Link(30, Pty.SlavePath);
    }
    void TearDown() override { ::unsetenv("CORLITH_LOCK_DIR"); }

    // The pty's name under /dev/pts: "3" of /dev/pts/3.
    std::string PtsNumber() const { return Pty.SlavePath.substr(Pty.SlavePath.rfind('/') + 1); }

    void WriteLock(const std::string& Name, pid_t Pid, bool Binary) const
    {
        std::ofstream Lock(Locks.Path() / Name, std::ios::binary);
        if (Binary) {
            const int Value = Pid;
            Lock.write(reinterpret_cast<const char*>(&Value), sizeof Value);
        } else {
            char Text[16];
            std::snprintf(Text, sizeof Text, "%10d\n", int(Pid));
            Lock << Text;
        }
    }

    TComRegisterFolder Register;
    TTempFolder Locks{"corlith-locks"};
    TPtyPair Pty;
};

TEST_F(PortGuardTest, ATerminalInUseOrAPortAnotherProgramHoldsIsRefusedNamingItsHolder)
{
    struct TRow {
        const char* Case;
        const char* Program;                 // the holder's name
        std::function<bool()> Hold;          // the holder's setup, in the child
        std::function<void(pid_t)> AfterStart;  // the test's part once the holder runs
        int Code;                            // of the open
        std::string Words;                   // in the reason, "{pid}" the holder's
    };
    const std::string Slave = Pty.SlavePath;
    const std::vector<TRow> Rows = {
        {"a session's terminal (a login, a getty)", "getty", [Slave] { return LeadASessionOn(Slave); }, {}, EPERM,
         " is the terminal of a session: getty (pid {pid}) runs on it: opening it would send frames into it"},
        {"a plain reader", "cat",
         [Slave] { return ::open(Slave.c_str(), O_RDONLY | O_NOCTTY) >= 0; }, {}, EBUSY,
         " is open in cat (pid {pid}), which would read the device's answers: end it or let it close the port "
         "(kill {pid}), then try again"},
        {"an ASCII lock file", "minicom", [] { return true; },
         [this](pid_t Pid) { WriteLock("LCK.." + PtsNumber(), Pid, false); }, EBUSY,
         " is locked by minicom (pid {pid}) (lock file "},
        {"a binary lock file under the path's name", "picocom", [] { return true; },
         [this](pid_t Pid) { WriteLock("LCK..pts_" + PtsNumber(), Pid, true); }, EBUSY,
         " is locked by picocom (pid {pid})"},
        {"a stale lock file: its program has ended", "gone", [] { return true; },
         [this](pid_t Pid) { WriteLock("LCK.." + PtsNumber(), Pid, false); }, 0, ""},
        {"no holder", "idle", [] { return true; }, {}, 0, ""},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Case);
        THolderProcess Holder(Row.Program, Row.Hold);
        ASSERT_TRUE(Holder.Ok);
        const pid_t Pid = Holder.Pid;
        if (Row.AfterStart)
            Row.AfterStart(Pid);
        if (std::string(Row.Program) == "gone")
            Holder.End();
        std::unique_ptr<platform::TSerialDevice> Device;
        const int Code = platform::TSerialDevice::Open("COM30", Device);
        EXPECT_EQ(Code, Row.Code);
        if (Row.Code == 0) {
            EXPECT_TRUE(Device);
            Device.reset();
        } else {
            EXPECT_FALSE(Device);
            EXPECT_TRUE(Untouched(Pty.Master)) << "the pty was not opened";
            std::string Words = Row.Words;
            for (size_t At; (At = Words.find("{pid}")) != std::string::npos;)
                Words.replace(At, 5, std::to_string(Pid));
            const std::string Why = platform::OpenFailureText("COM30", Code);
            EXPECT_NE(Why.find("(" + Slave + ")" + Words), std::string::npos) << Why;
        }
        std::error_code Ignored;
        for (const auto& Lock : std::filesystem::directory_iterator(Locks.Path()))
            std::filesystem::remove(Lock.path(), Ignored);
    }
}

// The program's own terminal by its pts name, in a child that leads a
// session on the pty and then opens it as a port.
TEST_F(PortGuardTest, TheProgramsOwnTerminalIsRefusedByAnyName)
{
    int Told[2];
    ASSERT_EQ(::pipe2(Told, O_CLOEXEC), 0);
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Told[0]);
        std::string Report = "no session";
        if (LeadASessionOn(Pty.SlavePath)) {
            std::unique_ptr<platform::TSerialDevice> Device;
            const int Code = platform::TSerialDevice::Open("COM30", Device);
            Report = std::to_string(Code) + " " + platform::OpenFailureText("COM30", Code);
        }
        [[maybe_unused]] ssize_t Ignored = ::write(Told[1], Report.data(), Report.size());
        ::_exit(0);
    }
    ASSERT_GT(Child, 0);
    ::close(Told[1]);
    std::string Report;
    pollfd Wait{Told[0], POLLIN, 0};
    char Buffer[1024];
    for (ssize_t N; ::poll(&Wait, 1, int(std::chrono::milliseconds(kTestDeadline).count())) == 1 &&
                    (N = ::read(Told[0], Buffer, sizeof Buffer)) > 0;)
        Report.append(Buffer, size_t(N));
    ::close(Told[0]);
    ::waitpid(Child, nullptr, 0);
    EXPECT_EQ(Report.rfind(std::to_string(EPERM) + " ", 0), 0u) << Report;
    EXPECT_NE(Report.find("(" + Pty.SlavePath + ") is the terminal this program runs in: opening it would send"),
              std::string::npos)
        << Report;
    EXPECT_TRUE(Untouched(Pty.Master));
}

// A simulator's register link after the simulator has ended: the pty may
// be another program's by now. While its maker runs the link opens; after,
// it is reported, never opened, and the list says so.
TEST_F(PortGuardTest, ARegisterLinkWhoseSimulatorHasEndedIsReportedNotUsed)
{
    Register.Link(31, Pty.SlavePath);
    THolderProcess Simulator("sim", [this] {
        platform::RecordLinkOwner(Register.Folder, 31, Pty.SlavePath);
        return true;
    });
    ASSERT_TRUE(Simulator.Ok);
    const pid_t Pid = Simulator.Pid;
    std::unique_ptr<platform::TSerialDevice> Device;
    EXPECT_EQ(platform::TSerialDevice::Open("COM31", Device), 0);
    Device.reset();
    auto NoteOf = [](const std::string& Name) {
        for (const platform::TComPortEntry& Entry : platform::ListComPorts())
            if (Entry.Name == Name)
                return Entry.Note;
        return std::string("not listed");
    };
    EXPECT_EQ(NoteOf("COM30"), "");
    EXPECT_EQ(NoteOf("COM31"), "same device as COM30");

    Simulator.End();
    // The open above set the pty raw; as it was, for the look below.
    termios Echoing{};
    ASSERT_EQ(::tcgetattr(Pty.Master, &Echoing), 0);
    Echoing.c_lflag |= ECHO | ICANON;
    ASSERT_EQ(::tcsetattr(Pty.Master, TCSANOW, &Echoing), 0);
    const int Code = platform::TSerialDevice::Open("COM31", Device);
    EXPECT_NE(Code, 0);
    EXPECT_FALSE(Device);
    EXPECT_TRUE(Untouched(Pty.Master)) << "the pty was not opened";
    const std::string Why = platform::OpenFailureText("COM31", Code);
    EXPECT_NE(Why.find("COM31 was made by corlith_portlist_tests (pid " + std::to_string(Pid) + "), which has ended: " +
                       Pty.SlavePath + " may now be another program's terminal and is not used"),
              std::string::npos)
        << Why;
    EXPECT_NE(NoteOf("COM31").find("COM31 was made by"), std::string::npos) << NoteOf("COM31");
}

}  // namespace
