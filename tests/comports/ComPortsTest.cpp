// corlith-comports' commands over a register folder and a /dev and sysfs
// tree made by the test; every device is a pty slave of its own, reached
// through the links a udev system makes (by-id -> ../../ttyUSB0).
#include "comports/ComPortsCommands.h"
#include "comports/SerialDevices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/posix/ComRegister.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using comports::EComPorts;

// Gives each test a folder tree of its own and points Sources at it, so that neither the machine's
// register nor its serial ports play a part. The helpers add devices and register links; the tests
// then call the commands with Sources.
class ComPortsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a temporary folder the paths below would be relative to the working directory,
        // so the test ends here.
        ASSERT_FALSE(Root.empty());
        fs::create_directories(Root / "sys");
        fs::create_directories(Root / "dev" / "serial" / "by-id");
        // Only the path is set. The folder is not created, because several tests check that a
        // command makes it or leaves it unmade.
        Sources.RegisterFolder = (Root / "config" / "corlith" / "comports").string();
        Sources.SysClassTty = (Root / "sys").string();
        Sources.DevFolder = (Root / "dev").string();
        Sources.ConsoleActive = (Root / "console-active").string();
    }

    void TearDown() override
    {
        // The masters stay open for the whole test, since a pty slave is usable only while its
        // master is open.
        for (int Master : Masters)
            ::close(Master);
    }

    // A new pty slave, the stand-in for one device.
    std::string NewDevice()
    {
        const int Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(Master, 0);
        EXPECT_EQ(::grantpt(Master), 0);
        EXPECT_EQ(::unlockpt(Master), 0);
        Masters.push_back(Master);
        // ptsname returns a buffer that the next call may overwrite; returning a std::string
        // copies the name in time.
        return ::ptsname(Master);
    }

    // dev/<Name> for a new device; with an Id also dev/serial/by-id/<Id>.
    std::string AddUsb(const std::string& Name, const std::string& Id = {})
    {
        // The node is itself a link to the pty slave, so a by-id name reaches the device in two
        // steps: by-id/<Id> to dev/<Name> to the slave.
        fs::create_symlink(NewDevice(), Root / "dev" / Name);
        if (!Id.empty())
            fs::create_symlink("../../" + Name, Root / "dev" / "serial" / "by-id" / Id);
        return Dev(Name);
    }

    // ttyS<Index> with a UART (type 4) or without (type 0).
    std::string AddTtyS(int Index, bool Uart)
    {
        const std::string Name = "ttyS" + std::to_string(Index);
        fs::create_directories(Root / "sys" / Name);
        // The type file is what tells a port with a UART from an empty one; the node in dev exists
        // in both cases.
        std::ofstream(Root / "sys" / Name / "type") << (Uart ? "4" : "0") << "\n";
        fs::create_symlink(NewDevice(), Root / "dev" / Name);
        return Dev(Name);
    }

    // Makes the link directly, past AddComPort and its checks, so a test can set up entries that
    // the command would refuse, such as a target that does not exist.
    void Register(int Number, const std::string& Target)
    {
        fs::create_directories(Sources.RegisterFolder);
        fs::create_symlink(Target, Register(Number));
    }
    fs::path Register(int Number) const { return fs::path(Sources.RegisterFolder) / ("COM" + std::to_string(Number)); }
    std::string Dev(const std::string& Name) const { return (Root / "dev" / Name).string(); }
    std::string ById(const std::string& Id) const { return (Root / "dev" / "serial" / "by-id" / Id).string(); }

    std::string LinkOf(int Number) const
    {
        // With the error_code form a missing entry gives an empty string instead of an exception,
        // and a dangling link still gives its target.
        std::error_code Error;
        return fs::read_symlink(Register(Number), Error).string();
    }

    // One "COMn=name" (or "-=name") per device and other entry.
    std::vector<std::string> Listed() const
    {
        const comports::TSerialDeviceView View = comports::ListSerialDevices(Sources);
        std::vector<std::string> Lines;
        // A ComNumber of 0 means that the device has no number, shown as "-".
        for (const auto& D : View.Devices)
            Lines.push_back((D.ComNumber ? "COM" + std::to_string(D.ComNumber) : "-") + "=" + D.Name);
        // The other entries are register links that match no listed device; they follow the
        // devices, and one whose target is missing is marked absent.
        for (const auto& E : View.Others)
            Lines.push_back("COM" + std::to_string(E.ComNumber) + "=" + E.Target + (E.Present ? "" : " absent"));
        return Lines;
    }

    testing_support::TTempFolder Temp{"corlith-comports-test"};
    // Root is initialised from Temp, so Temp has to stay declared before it.
    const fs::path& Root = Temp.Path();
    std::vector<int> Masters;
    platform::TPortListSources Sources;
};

// Covers each way a device can get a number or go without one. The comparison is of the whole
// list, so order counts as well, and ttyS1 must not appear at all.
TEST_F(ComPortsTest, ListShowsEachDeviceOnceByItsStableNameWithItsComNumber)
{
    AddUsb("ttyUSB0", "usb-FTDI_FT232R_A1-if00-port0");
    AddUsb("ttyACM0");
    AddTtyS(0, true);   // COM1 by its own number
    AddTtyS(1, false);  // no UART: not a port
    AddTtyS(3, true);   // COM4 is taken by the register below: no number
    Register(3, ById("usb-FTDI_FT232R_A1-if00-port0"));
    Register(4, AddUsb("ttyUSB1"));  // the node itself, no by-id name
    Register(5, (Root / "gone").string());
    // A bare pty with no name under dev is not found as a device, so COM6 appears among the other
    // entries, but as present.
    const std::string Simulator = NewDevice();
    Register(6, Simulator);
    EXPECT_EQ(Listed(), (std::vector<std::string>{
                            "COM3=" + ById("usb-FTDI_FT232R_A1-if00-port0"),
                            "-=" + Dev("ttyACM0"),
                            "COM4=" + Dev("ttyUSB1"),
                            "COM1=" + Dev("ttyS0"),
                            "-=" + Dev("ttyS3"),
                            "COM5=" + (Root / "gone").string() + " absent",
                            "COM6=" + Simulator,
                        }));
    // The same view as text: a device listed by its by-id name has its node's name in brackets
    // behind it, and "-" is padded to the width of "COM3" so that the names line up.
    const std::string Text = comports::FormatDeviceList(comports::ListSerialDevices(Sources));
    EXPECT_NE(Text.find("COM port register: " + Sources.RegisterFolder + "\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("COM3  " + ById("usb-FTDI_FT232R_A1-if00-port0") + "  (ttyUSB0)\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("-     " + Dev("ttyACM0") + "\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("COM5  " + (Root / "gone").string() + "  (not present)\n"), std::string::npos) << Text;
}

TEST_F(ComPortsTest, ListWithoutDevicesOrRegisterFolderSaysSo)
{
    const std::string Text = comports::FormatDeviceList(comports::ListSerialDevices(Sources));
    EXPECT_EQ(Text, "COM port register: " + Sources.RegisterFolder + "\nno serial devices found\n");
    EXPECT_FALSE(fs::exists(Sources.RegisterFolder));  // listing writes nothing
}

// COM1 belongs to ttyS0 without any link and COM2 to a link whose target is missing, so the next
// free number is 3. Once the register is gone only COM1 is still taken, and the same device gets
// 2. It may be named by its node's name or by its path; the link holds the by-id name either way.
TEST_F(ComPortsTest, AddLinksTheStableNameAsTheNextFreeNumberAndMakesTheRegisterFolder)
{
    AddTtyS(0, true);                       // COM1, built in
    Register(2, (Root / "gone").string());  // COM2, taken even while absent
    AddUsb("ttyUSB0", "usb-Prolific_PL2303-if00-port0");
    EXPECT_EQ(comports::AddComPort("ttyUSB0", std::nullopt, Sources), 3);
    EXPECT_EQ(LinkOf(3), ById("usb-Prolific_PL2303-if00-port0"));

    fs::remove_all(Root / "config");  // the register does not exist yet
    EXPECT_EQ(comports::AddComPort(Dev("ttyUSB0"), std::nullopt, Sources), 2);
    EXPECT_EQ(LinkOf(2), ById("usb-Prolific_PL2303-if00-port0"));
}

TEST_F(ComPortsTest, AddGivesTheChosenNumberOrRefusesItClearly)
{
    AddTtyS(0, true);  // COM1, built in
    AddTtyS(1, true);  // the kernel console
    AddTtyS(2, false);  // no UART
    // ttyS1 is named here as an active console, which is what makes AddComPort refuse it below
    // although it has a UART.
    std::ofstream(Sources.ConsoleActive) << "tty0 ttyS1\n";
    AddUsb("ttyUSB0", "usb-A-if00-port0");
    AddUsb("ttyACM0");
    Register(4, (Root / "gone").string());
    struct TCase {
        std::string Device;
        int Number;
        std::string Error;  // empty: given
    };
    // The order matters, because the cases share one register: ttyUSB0 takes COM9 first, and only
    // then can ttyACM0 find COM9 taken and the by-id name of ttyUSB0 be told that it already is
    // COM9.
    const std::vector<TCase> Cases = {
        {"ttyUSB0", 0, "COM0 is outside COM1 to COM256"},
        {"ttyUSB0", 257, "COM257 is outside COM1 to COM256"},
        {"ttyUSB0", 1, "COM1 is taken"},   // the built-in port's number
        {"ttyUSB0", 4, "COM4 is taken"},   // a register entry, absent device
        {"ttyUSB0", 9, ""},
        {"ttyACM0", 9, "COM9 is taken"},
        {ById("usb-A-if00-port0"), 5, "already is COM9"},
        {"ttyACM0", 7, ""},
        {"ttyUSB7", 5, "ttyUSB7: no such device"},
        {Dev("ttyS0"), 5, "already is COM1"},
        {"/dev/null", 5, "/dev/null: not a serial device"},
        {Dev("ttyS1"), 5, Dev("ttyS1") + " cannot have a COM number: " + Dev("ttyS1") + " ("},
        {Dev("ttyS1"), 5, "is ttyS1, the kernel console: opening it would send frames into it"},
        {Dev("ttyS2"), 5, Dev("ttyS2") + ": " + Dev("ttyS2") + " has no UART behind it, not a serial port"},
    };
    for (const TCase& Case : Cases) {
        // Error stays empty when nothing is thrown, so a case that expects a refusal fails at the
        // search below if the number is given after all.
        std::string Error;
        try {
            EXPECT_EQ(comports::AddComPort(Case.Device, Case.Number, Sources), Case.Number);
        } catch (const EComPorts& E) {
            Error = E.Message();
        }
        if (Case.Error.empty())
            EXPECT_EQ(Error, "") << Case.Device << " COM" << Case.Number;
        else
            EXPECT_NE(Error.find(Case.Error), std::string::npos) << Case.Device << " COM" << Case.Number << ": " << Error;
    }
    // The refusals must not have changed what was given before or after them, nor replaced the
    // dangling COM4.
    EXPECT_EQ(LinkOf(9), ById("usb-A-if00-port0"));
    EXPECT_EQ(LinkOf(7), Dev("ttyACM0"));
    EXPECT_EQ(LinkOf(4), (Root / "gone").string());
    // No refused number may have left a link behind. COM1 is in the list too, since a built-in
    // port has its number without one.
    for (int Number : {1, 2, 3, 5, 6, 8, 10})
        EXPECT_FALSE(fs::is_symlink(Register(Number))) << Number;
}

// With COM1 to COM8 taken, COM9 is the only number the command may choose by itself, while higher
// ones have to be asked for.
TEST_F(ComPortsTest, AddOnRequestGivesNumbersUpToCom256AndTheNextFreeStaysWithinCom1To9)
{
    AddUsb("ttyUSB0");
    for (int Number = 1; Number <= 8; ++Number)
        Register(Number, (Root / "gone").string());
    struct TCase {
        std::string Number;  // "": the next free one
        int Status;
        std::string Said;
    };
    // COM0 and COM257 fail differently: COM0 does not count as a COM number, a usage error with
    // status 2, whereas COM257 is read as a number and then refused as out of range with status 1.
    const std::vector<TCase> Cases = {
        {"COM9", 0, "COM9 -> " + Dev("ttyUSB0") + "\n"},
        {"COM10", 0, "COM10 -> " + Dev("ttyUSB0") + "\n(corlith's Serial Port dialog chooses COM1 to COM9 only"},
        {"COM99", 0, "COM99 -> "},
        {"COM100", 0, "COM100 -> "},
        {"COM256", 0, "COM256 -> " + Dev("ttyUSB0") + "\n(corlith's Serial Port dialog chooses COM1 to COM9 only; "
                                                     "corlith-flash COM256 opens it)\n"},
        {"COM0", 2, "corlith-comports: 'COM0' is not a COM number (COM1 to COM256)\n"},
        {"COM257", 1, "corlith-comports: COM257 is outside COM1 to COM256, the numbers a serial port can have\n"},
        {"", 0, "COM9 -> "},
    };
    for (const TCase& Case : Cases) {
        std::vector<std::string> Args = {"add", "ttyUSB0"};
        if (!Case.Number.empty())
            Args.push_back(Case.Number);
        std::string Out, Err;
        const int Status = comports::RunComPorts(Args, Out, Err, Sources);
        EXPECT_EQ(Status, Case.Status) << Case.Number << ": " << Out << Err;
        // rfind from position 0 matches only at the start, so the words must open the right
        // stream: Out on success, Err on failure.
        EXPECT_EQ((Status == 0 ? Out : Err).rfind(Case.Said, 0), 0u) << Case.Number << ": " << Out << Err;
        if (Status != 0)
            continue;
        // COMn, as corlith-flash and the window look it up, opens the device.
        const int Given = comports::ParseComNumber(Case.Number.empty() ? "COM9" : Case.Number);
        EXPECT_EQ(platform::DevicePathForComName("COM" + std::to_string(Given), Sources),
                  Register(Given).string());
        // The register link and the node are different paths; resolving both down to the pty slave
        // shows that they reach the same device.
        EXPECT_EQ(fs::canonical(Register(Given)), fs::canonical(Dev("ttyUSB0")));
        // The listing shows the device with its number.
        const comports::TSerialDeviceView View = comports::ListSerialDevices(Sources);
        ASSERT_EQ(View.Devices.size(), 1u);
        EXPECT_EQ(View.Devices[0].ComNumber, Given) << Case.Number;
        // Frees the device again; otherwise the next case would be refused because it already has
        // a number.
        comports::RemoveComPort(Given, Sources);
    }
    // With COM1 to COM9 taken, the next free number is not COM10.
    Register(9, (Root / "gone").string());
    std::string Out, Err;
    EXPECT_EQ(comports::RunComPorts({"add", "ttyUSB0"}, Out, Err, Sources), 1);
    EXPECT_NE(Err.find("COM1 to COM9 are all taken"), std::string::npos) << Err;
}

// The same limit as above, met by calling AddComPort directly: it reports by throwing EComPorts,
// not by a return value.
TEST_F(ComPortsTest, AddRefusesWhenCom1ToCom9AreAllTaken)
{
    for (int Number = 1; Number <= 9; ++Number)
        Register(Number, (Root / "gone").string());
    AddUsb("ttyUSB0");
    try {
        comports::AddComPort("ttyUSB0", std::nullopt, Sources);
        FAIL() << "added";
    } catch (const EComPorts& E) {
        EXPECT_NE(E.Message().find("all taken"), std::string::npos) << E.Message();
    }
}

// Four kinds of entry are tried: a link to a file, a dangling link, a link to a folder, and a
// plain file where a link belongs. The first three go and their targets stay; the plain file is
// refused.
TEST_F(ComPortsTest, RemoveTakesOnlyTheLinkAwayNeverWhatItPointsAt)
{
    const fs::path Outside = Root / "outside.txt";
    std::ofstream(Outside) << "keep";
    Register(4, Outside.string());
    Register(5, (Root / "gone").string());
    fs::create_directories(Root / "elsewhere");
    fs::create_symlink(Root / "elsewhere", Register(6));  // a link to a folder
    // The folder exists by now because Register made it; opening a stream would not create it.
    std::ofstream(Register(7)) << "not a link";

    EXPECT_EQ(comports::RemoveComPort(4, Sources), Outside.string());
    EXPECT_EQ(comports::RemoveComPort(5, Sources), (Root / "gone").string());
    EXPECT_EQ(comports::RemoveComPort(6, Sources), (Root / "elsewhere").string());
    // symlink_status looks at the link itself. A plain exists follows it, and would report the
    // dangling COM5 as gone even if it were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Register(4))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Register(5))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Register(6))));
    EXPECT_TRUE(fs::exists(Outside));
    EXPECT_TRUE(fs::is_directory(Root / "elsewhere"));

    // 0 and 257 lie just outside the range on either side, and COM3 is a valid number that has no
    // entry.
    const std::vector<std::pair<int, std::string>> Refused = {
        {7, "is not a link; left alone"},
        {3, "COM3 has not been given"},
        {0, "cannot be in the register"},
        {257, "cannot be in the register (COM1 to COM256)"},
    };
    for (const auto& [Number, Message] : Refused) {
        try {
            comports::RemoveComPort(Number, Sources);
            ADD_FAILURE() << "COM" << Number << " removed";
        } catch (const EComPorts& E) {
            EXPECT_NE(E.Message().find(Message), std::string::npos) << E.Message();
        }
    }
    EXPECT_TRUE(fs::is_regular_file(Register(7)));
}

TEST_F(ComPortsTest, RemoveFromARegisterThatDoesNotExistSaysSoAndMakesNothing)
{
    try {
        comports::RemoveComPort(2, Sources);
        FAIL() << "removed";
    } catch (const EComPorts& E) {
        EXPECT_NE(E.Message().find("does not exist"), std::string::npos) << E.Message();
    }
    // A failed removal must not create the register folder as a side effect.
    EXPECT_FALSE(fs::exists(Sources.RegisterFolder));
}

// The prefix may be all capitals or all small letters, or be left out, but "Com3" is refused.
// Leading zeros are accepted, so COM09 is 9, while four digits are too many. The result 0 stands
// both for text that is no COM number and for COM0 itself, so a caller cannot tell them apart by
// the value.
TEST(ComPortsParse, ComNumbersAreComNOrJustN)
{
    const std::vector<std::pair<std::string, int>> Cases = {
        {"COM3", 3}, {"com3", 3}, {"3", 3}, {"COM09", 9}, {"COM12", 12}, {"COM0", 0},
        {"COM123", 123}, {"COM256", 256}, {"COM1234", 0}, {"COM", 0}, {"COMx", 0}, {"", 0}, {"-1", 0}, {"Com3", 0}};
    for (const auto& [Text, Number] : Cases)
        EXPECT_EQ(comports::ParseComNumber(Text), Number) << Text;
}

}  // namespace

namespace {

// An adapter without a stable name keeps its number while its node is the
// same hardware; another adapter on that node makes the link stale, and a
// second number of one device is marked as such.
TEST_F(ComPortsTest, ALinkWhoseNodeAnotherAdapterHasIsReportedAndASecondNameIsMarked)
{
    const std::string Node = AddUsb("ttyUSB0");
    fs::create_directories(Root / "hw" / "usb1-port1");
    fs::create_directories(Root / "hw" / "usb1-port2");
    fs::create_directories(Root / "sys" / "ttyUSB0");
    // The device link in sysfs says which socket the adapter sits on; it is the only thing here
    // that tells one adapter from another, as there is no by-id name.
    fs::create_directory_symlink(Root / "hw" / "usb1-port1", Root / "sys" / "ttyUSB0" / "device");
    ASSERT_EQ(comports::AddComPort("ttyUSB0", 3, Sources), 3);
    Register(6, Node);  // a second name, made by hand
    std::string Text = comports::FormatDeviceList(comports::ListSerialDevices(Sources));
    EXPECT_NE(Text.find("COM3  " + Node + "\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("COM6  " + Node + "  (same device as COM3)"), std::string::npos) << Text;
    // An empty reason means that the adapter on the node is still the one COM3 was given to.
    EXPECT_EQ(platform::StaleLinkReason(Sources.RegisterFolder, 3, Sources), "");

    // Unplugged; another adapter comes up as ttyUSB0 on another socket.
    fs::remove(Root / "sys" / "ttyUSB0" / "device");
    // Only the hardware behind the name changes. The node and the COM3 link still resolve as
    // before, so checking the link alone would not notice the exchange.
    fs::create_directory_symlink(Root / "hw" / "usb1-port2", Root / "sys" / "ttyUSB0" / "device");
    const std::string Why = platform::StaleLinkReason(Sources.RegisterFolder, 3, Sources);
    EXPECT_NE(Why.find("COM3 was given to the adapter at " + (Root / "hw" / "usb1-port1").string() + ", but " + Node +
                       " is now another device"),
              std::string::npos)
        << Why;
    Text = comports::FormatDeviceList(comports::ListSerialDevices(Sources));
    EXPECT_NE(Text.find("COM3  " + Node + "  (COM3 was given to the adapter at"), std::string::npos) << Text;

    // Given again, it is the new adapter's.
    comports::RemoveComPort(3, Sources);
    // The record of the adapter is a link beside COM3 and has to go with it. is_symlink also finds
    // a dangling one, which exists would miss.
    EXPECT_FALSE(fs::is_symlink(Sources.RegisterFolder + "/COM3.owner"));
    // COM6 names the same node, so it goes as well before the device is given a number again.
    comports::RemoveComPort(6, Sources);
    ASSERT_EQ(comports::AddComPort("ttyUSB0", 3, Sources), 3);
    EXPECT_EQ(platform::StaleLinkReason(Sources.RegisterFolder, 3, Sources), "");
}

}  // namespace
