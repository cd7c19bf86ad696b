// The port list over a register folder and a sysfs/dev tree made by the test.
// Every device is a real pty slave, reached through symbolic links.
#include "platform/PortList.h"
#include "platform/posix/ComRegister.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Each test lays out a small fake system under a temporary folder: symbolic links in register,
// ttyS folders in sys and nodes in dev, with Sources pointing the port list at all of them.
// Names() runs the listing and flattens each entry to "COM1=<device>", so one vector comparison
// checks the numbers, the devices and the order together. SetUp has to come first, because it
// creates the folders and the pty whose slave path the links lead to. The last test needs none of
// this and checks the name parser on its own.
class PortListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Root.empty());
        for (const char* Dir : {"register", "sys", "dev"})
            fs::create_directories(Root / Dir);
        // The slave's node exists only while this master stays open, so the descriptor is kept
        // until TearDown; closing it earlier would leave every link to Slave dangling.
        Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(Master, 0);
        ASSERT_EQ(::grantpt(Master), 0);
        ASSERT_EQ(::unlockpt(Master), 0);
        Slave = ::ptsname(Master);
        Sources.RegisterFolder = (Root / "register").string();
        Sources.SysClassTty = (Root / "sys").string();
        Sources.DevFolder = (Root / "dev").string();
        // Only the path is set; no file is created, so a test has a kernel console only if it
        // writes one here.
        Sources.ConsoleActive = (Root / "console-active").string();
    }

    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT in SetUp, when Master may still be -1.
        if (Master >= 0)
            ::close(Master);
    }

    void Register(const std::string& Name, const std::string& Target)
    {
        // The target need not exist, which lets tests make dangling links; a Name used twice
        // throws.
        fs::create_symlink(Target, Root / "register" / Name);
    }

    // ttyS<Index> with the given UART type in sysfs (none: no type file) and
    // its node in the dev folder.
    void AddTtyS(int Index, const char* Type)
    {
        const std::string Name = "ttyS" + std::to_string(Index);
        fs::create_directories(Root / "sys" / Name);
        if (Type)
            std::ofstream(Root / "sys" / Name / "type") << Type << "\n";
        fs::create_symlink(Slave, Root / "dev" / Name);
    }

    std::vector<std::string> Names()
    {
        std::vector<std::string> Result;
        for (const auto& Entry : platform::ListComPorts(Sources))
            Result.push_back(Entry.Name + "=" + Entry.Device);
        return Result;
    }

    testing_support::TTempFolder Temp{"corlith-portlist"};
    // Bound from Temp during construction, so Temp must stay declared before it.
    const fs::path& Root = Temp.Path();
    int Master = -1;
    std::string Slave;
    platform::TPortListSources Sources;
};

TEST_F(PortListTest, RegisterLinksAreListedByNumberWithTheirTargets)
{
    Register("COM3", Slave);
    Register("COM1", Slave);
    Register("COM10", Slave);
    // Ordered by number: sorting the names as text would put COM10 before COM3.
    EXPECT_EQ(Names(), (std::vector<std::string>{"COM1=" + Slave, "COM3=" + Slave, "COM10=" + Slave}));
}

TEST_F(PortListTest, EntriesThatCOMnCannotNameOrWithoutDeviceAreLeftOut)
{
    Register("COM2", Slave);
    Register("COM5", (Root / "gone").string());          // dangling: device unplugged
    std::ofstream(Root / "register" / "notes.txt") << "x";
    std::ofstream(Root / "plain") << "x";
    Register("COM6", (Root / "plain").string());          // not a device
    Register("COM03", Slave);                             // COM3 looks up "COM3"
    Register("COM0", Slave);
    Register("COM257", Slave);                            // beyond the highest COM number
    Register("com4", Slave);
    EXPECT_EQ(Names(), (std::vector<std::string>{"COM2=" + Slave}));
}

TEST_F(PortListTest, TtySWithUartIsListedAsNextNumberUnlessRegisterHasThatNumber)
{
    // ttyS<n> stands for COM<n+1>, so index 0 gives COM1 and index 11 gives COM12.
    AddTtyS(0, "4");     // 16550A: COM1
    AddTtyS(1, "0");     // unknown UART: no hardware
    AddTtyS(2, "4");     // shadowed by the register's COM3
    AddTtyS(4, "4");     // shadowed by a dangling COM5 (COM5 names the link)
    AddTtyS(11, "17");   // COM12
    fs::create_directories(Root / "sys" / "ttyUSB0");
    // A character device other than Slave, so the result shows that COM3 came from the register
    // and not from ttyS2.
    Register("COM3", "/dev/null");
    Register("COM5", (Root / "gone").string());
    const std::string Dev = Sources.DevFolder;
    EXPECT_EQ(Names(), (std::vector<std::string>{"COM1=" + Dev + "/ttyS0", "COM3=/dev/null",
                                                 "COM12=" + Dev + "/ttyS11"}));
}

TEST_F(PortListTest, TheKernelConsoleIsNeverAPortNorWhatCOMnFallsBackTo)
{
    AddTtyS(0, "4");
    AddTtyS(1, "4");
    std::ofstream(Sources.ConsoleActive) << "tty0 ttyS0\n";
    const std::string Dev = Sources.DevFolder;
    EXPECT_EQ(Names(), (std::vector<std::string>{"COM2=" + Dev + "/ttyS1"}));
    // The argument is the ttyS index, not the COM number: 0 asks about COM1. An empty answer means
    // the port is not refused.
    EXPECT_EQ(platform::BuiltInPortRefusal(0, Sources), Dev + "/ttyS0 is the kernel console");
    EXPECT_EQ(platform::BuiltInPortRefusal(1, Sources), "");
    EXPECT_EQ(platform::BuiltInPortRefusal(2, Sources), Dev + "/ttyS2 has no UART behind it");
    // No register link exists for either name. COM2 falls back to ttyS1, while COM1, whose ttyS0
    // is the console, keeps its register path.
    EXPECT_EQ(platform::DevicePathForComName("COM1", Sources), Sources.RegisterFolder + "/COM1");
    EXPECT_EQ(platform::DevicePathForComName("COM2", Sources), Dev + "/ttyS1");
}

TEST_F(PortListTest, TtySWithoutTypeFileAsksTheDriverAndAPtyIsNoUart)
{
    // No sysfs answer: the driver is asked; a pty has no serial_struct, so
    // the port is not taken for hardware.
    AddTtyS(0, nullptr);
    EXPECT_TRUE(Names().empty());
}

TEST_F(PortListTest, UnreadableFoldersGiveAnEmptyList)
{
    Sources.RegisterFolder = (Root / "missing").string();
    Sources.SysClassTty = (Root / "missing").string();
    Sources.DevFolder = (Root / "missing").string();
    EXPECT_TRUE(Names().empty());
}

TEST_F(PortListTest, RegisterFolderDefaultsToTheEnvironmentFolder)
{
    Register("COM7", Slave);
    ::setenv("CORLITH_COMPORTS", Sources.RegisterFolder.c_str(), 1);
    // Cleared only after setenv has read it; the empty field makes the listing take the folder
    // from the environment.
    Sources.RegisterFolder.clear();
    const auto Ports = platform::ListComPorts(Sources);
    ::unsetenv("CORLITH_COMPORTS");
    // The asserts come after unsetenv, since a failing ASSERT returns at once and would leave the
    // variable set for later tests in this process.
    ASSERT_EQ(Ports.size(), 1u);
    EXPECT_EQ(Ports[0].Number, 7);
    EXPECT_EQ(Ports[0].Device, Slave);
}

TEST(ComNumberOfRegisterName, AcceptsOnlyCanonicalNamesUpToCom256)
{
    // 0 means rejected. COM01 and COM010 are refused although their digits would read as 1 and 10,
    // so each number has a single spelling.
    const std::vector<std::pair<std::string, int>> Cases = {
        {"COM1", 1}, {"COM9", 9}, {"COM10", 10}, {"COM99", 99}, {"COM100", 100}, {"COM256", 256},
        {"COM257", 0}, {"COM999", 0}, {"COM1000", 0}, {"COM0", 0}, {"COM01", 0}, {"COM010", 0},
        {"COM", 0}, {"COMx", 0}, {"com1", 0}, {"COM1a", 0}, {"XCOM1", 0}};
    for (const auto& [Name, Number] : Cases)
        EXPECT_EQ(platform::ComNumberOfRegisterName(Name), Number) << Name;
}

}  // namespace
