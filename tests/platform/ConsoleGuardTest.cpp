// Never a console, whichever name leads there: register links, device paths
// and links of links to a kernel console of the test's own (a sysfs and dev
// tree over pty slaves), opened through the serial device layer; and the
// fixed consoles (/dev/console, /dev/tty, the virtual consoles), only looked
// at, never opened.
#include "platform/OpenFailure.h"
#include "platform/PortList.h"
#include "platform/PortName.h"
#include "platform/SerialDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "support/ComRegisterFolder.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct TPty {
    int Master = -1;
    std::string Slave;
    TPty()
    {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master >= 0 && ::grantpt(Master) == 0 && ::unlockpt(Master) == 0)
            Slave = ::ptsname(Master);
    }
    ~TPty()
    {
        if (Master >= 0)
            ::close(Master);
    }
    // A fresh pty echoes; an open that set it raw would have turned that off.
    bool Untouched() const
    {
        termios Tio{};
        return ::tcgetattr(Master, &Tio) == 0 && (Tio.c_lflag & ECHO) && (Tio.c_lflag & ICANON);
    }
};

class ConsoleGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Root.empty());
        ASSERT_TRUE(Register.Made());
        ASSERT_FALSE(Console.Slave.empty());
        ASSERT_FALSE(SecondConsole.Slave.empty());
        ASSERT_FALSE(Serial.Slave.empty());
        for (const char* Dir : {"sys/ttyS1", "dev", "by-id"})
            fs::create_directories(Root / Dir);
        // ttyS0 is known by its node, ttyS1 by its sysfs "dev" entry alone.
        fs::create_symlink(Console.Slave, Root / "dev" / "ttyS0");
        struct stat Info;
        ASSERT_EQ(::stat(SecondConsole.Slave.c_str(), &Info), 0);
        std::ofstream(Root / "sys" / "ttyS1" / "dev") << major(Info.st_rdev) << ":" << minor(Info.st_rdev) << "\n";
        std::ofstream(Root / "console-active") << "tty0 ttyS0 ttyS1\n";
        Sources.SysClassTty = (Root / "sys").string();
        Sources.DevFolder = (Root / "dev").string();
        Sources.ConsoleActive = (Root / "console-active").string();
        platform::SetConsoleSources(Sources);
    }
    void TearDown() override { platform::SetConsoleSources({}); }

    testing_support::TComRegisterFolder Register;
    testing_support::TTempFolder Temp{"corlith-console"};
    const fs::path& Root = Temp.Path();
    TPty Console, SecondConsole, Serial;
    platform::TPortListSources Sources;
};

TEST_F(ConsoleGuardTest, EveryNameOfAKernelConsoleIsRefusedBeforeItIsOpened)
{
    fs::create_symlink(Root / "dev" / "ttyS0", Root / "by-id" / "usb-console");
    fs::create_symlink(Root / "by-id" / "usb-console", Root / "by-id" / "link-of-link");
    Register.Link(5, (Root / "dev" / "ttyS0").string());
    Register.Link(6, Console.Slave);
    Register.Link(7, SecondConsole.Slave);
    Register.Link(8, Serial.Slave);
    platform::AliasComNumber(200, Console.Slave);
    platform::AliasComNumber(201, (Root / "by-id" / "link-of-link").string());
    platform::AliasComNumber(202, SecondConsole.Slave);
    platform::AliasComNumber(203, Serial.Slave);
    struct TRow {
        std::string ComName;
        const TPty& Pty;
        std::string Console;  // the console's name in the refusal; "" when it opens
    };
    const std::vector<TRow> Rows = {
        {"COM5", Console, "ttyS0"},         // a register link to the console's node
        {"COM6", Console, "ttyS0"},         // a register link to the device itself
        {"COM7", SecondConsole, "ttyS1"},   // a console known by sysfs only
        {"COM200", Console, "ttyS0"},       // a device path
        {"COM201", Console, "ttyS0"},       // a link of a link
        {"COM202", SecondConsole, "ttyS1"},
        {"COM8", Serial, ""},               // a serial port opens
        {"COM203", Serial, ""},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.ComName);
        std::unique_ptr<platform::TSerialDevice> Device;
        const int Error = platform::TSerialDevice::Open(Row.ComName, Device);
        if (Row.Console.empty()) {
            EXPECT_EQ(Error, 0);
            EXPECT_FALSE(Row.Pty.Untouched()) << "the serial port is set raw";
            continue;
        }
        EXPECT_EQ(Error, EPERM);
        EXPECT_FALSE(Device);
        EXPECT_TRUE(Row.Pty.Untouched()) << "the console was not opened";
        const std::string Why = platform::OpenFailureText(Row.ComName, Error);
        EXPECT_NE(Why.find(" is " + Row.Console + ", the kernel console: opening it would send frames into it"),
                  std::string::npos)
            << Why;
        EXPECT_NE(Why.find("name the serial port instead"), std::string::npos) << Why;
    }
}

// A link flipped between the console and a serial port while the port is
// opened again and again: whatever the name leads to at each moment, the
// console is never opened, and a refusal names the console's node.
TEST_F(ConsoleGuardTest, ALinkFlippedUnderTheOpenNeverLeadsItToTheConsole)
{
    const fs::path Link = Root / "by-id" / "flipping";
    const fs::path Next = Root / "by-id" / "flipping.next";
    fs::create_symlink(Serial.Slave, Link);
    Register.Link(9, Link.string());
    std::atomic<bool> Stop{false};
    std::thread Flipper([&] {
        for (bool ToConsole = true; !Stop.load(); ToConsole = !ToConsole) {
            std::error_code Ignored;
            fs::remove(Next, Ignored);
            fs::create_symlink(ToConsole ? Console.Slave : Serial.Slave, Next, Ignored);
            fs::rename(Next, Link, Ignored);  // atomic: the link always leads somewhere
        }
    });
    int Refused = 0, Opened = 0;
    for (int Try = 0; Try < 300 && Console.Untouched(); ++Try) {
        std::unique_ptr<platform::TSerialDevice> Device;
        const int Error = platform::TSerialDevice::Open("COM9", Device);
        if (Error == 0) {
            ++Opened;
            continue;
        }
        ++Refused;
        EXPECT_EQ(Error, EPERM);
        const std::string Why = platform::OpenFailureText("COM9", Error);
        EXPECT_NE(Why.find("(" + Console.Slave + ") is ttyS0, the kernel console"), std::string::npos) << Why;
    }
    Stop.store(true);
    Flipper.join();
    EXPECT_TRUE(Console.Untouched()) << "the console was opened after " << Refused << " refusals and " << Opened
                                     << " opens";
}

TEST_F(ConsoleGuardTest, TheFixedConsolesAreRefusedByTheirDeviceNumbers)
{
    fs::create_symlink("/dev/console", Root / "by-id" / "looks-like-usb");
    struct TRow {
        std::string Path;
        std::string Words;  // "" when it is no console
    };
    const std::vector<TRow> Rows = {
        {"/dev/console", "is /dev/console, the kernel console"},
        {(Root / "by-id" / "looks-like-usb").string(), "(/dev/console) is /dev/console, the kernel console"},
        {"/dev/tty", "is /dev/tty, the terminal this program runs in"},
        {"/dev/tty0", "is the virtual console tty0"},
        {"/dev/tty5", "is the virtual console tty5"},
        {"/dev/null", ""},
        {Serial.Slave, ""},
        {(Root / "no-such-device").string(), ""},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Path);
        struct stat Info;
        if (!Row.Words.empty() && ::stat(Row.Path.c_str(), &Info) != 0)
            continue;  // a machine (a container) without that node
        const std::string Why = platform::ConsoleRefusal(Row.Path, Sources);
        if (Row.Words.empty())
            EXPECT_EQ(Why, "");
        else
            EXPECT_NE(Why.find(Row.Words), std::string::npos) << Why;
    }
}

}  // namespace
