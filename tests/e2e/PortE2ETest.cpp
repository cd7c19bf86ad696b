// The port from the window's side: absent at start, appearing later, and the
// Serial Port dialog moving the tool to another port and rate.
#include "E2EFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QAction>
#include <QMenuBar>

#include "control/time.h"
#include "platform/OpenFailure.h"
#include "platform/PortList.h"
#include "serial/Comms.h"
#include "serial/SelFrm.h"
#include "support/QtTestSupport.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/qt/QtHandles.h"

namespace e2e {
namespace {

int Count(const std::vector<std::string>& Texts, const std::string& Text)
{
    return static_cast<int>(std::count(Texts.begin(), Texts.end(), Text));
}

TEST_F(UpgradeTest, AnAbsentPortIsBusyEveryTickUntilTheDeviceAppears)
{
    CreateWindow(true);
    Ticks(2);
    EXPECT_EQ(Count(PanelTexts(0), "COM: busy"), 2);

    Form->Button1->Click();
    EXPECT_EQ(Panel(0), "COM: unable to open");
    EXPECT_FALSE(Form->ComPort1->Connected());

    StartDevice();
    Tick();
    EXPECT_EQ(Panel(0), "COM: 2");
    EXPECT_TRUE(Form->ComPort1->Connected());
}

class PortSetupTest : public UpgradeTest {
protected:
    // The faults of the device on COM2.
    virtual sim::TSimFaults Faults() const { return {}; }
    void SetUp() override
    {
        UpgradeTest::SetUp();
        StartDevice(Faults());
        sim::TSimOptions Options;
        Options.ComNumber = 3;
        Device3 = std::make_unique<sim::TSimDevice>(Options);
        Device3->Start();
        CreateWindow(true);
        vcl::Application->CreateForm(serial::Form2);
        serial::Form2->SetComPort(Form->ComPort1);
        // Only the test's register: the machine's own serial ports stay out.
        platform::TPortListSources Sources;
        Sources.RegisterFolder = RegisterFolder;
        Sources.SysClassTty = RegisterFolder + "/none";
        Sources.DevFolder = RegisterFolder + "/none";
        serial::Form2->SetPortListSources(Sources);
        Form->SetPortDialog(serial::Form2);
        Tick();
        ASSERT_EQ(Panel(0), "COM: 2");
    }
    void TearDown() override
    {
        UpgradeTest::TearDown();
        Device3.reset();
    }
    // Opens Serial Port; when the dialog is up, picks the entries and ends it
    // with OK (or with the close box when Ok is false).
    void ChoosePort(const std::string& Port, const std::string& Rate, bool Ok = true)
    {
        testsupport::WhenModal([=] {
            auto Pick = [](vcl::TComboBox* Box, const std::string& Text) {
                const auto Items = Box->Items();
                const auto It = std::find(Items.begin(), Items.end(), Text);
                Box->SetItemIndex(It == Items.end() ? -1 : static_cast<int>(It - Items.begin()));
            };
            Pick(serial::Form2->ComboBox1, Port);
            Pick(serial::Form2->ComboBox2, Rate);
            if (Ok)
                serial::Form2->Button1->Click();
            else
                serial::Form2->Close();
        });
        OpenSerialPort();
    }
    // Through the menu bar, as a user's click: an error that leaves the
    // handler is shown in the error box.
    void OpenSerialPort()
    {
        for (QAction* Action : vcl::QtMenuBar(Form->MainMenu1->MenuBarHandle())->actions())
            if (Action->text() == "Serial Port")
                Action->trigger();
    }
    std::unique_ptr<sim::TSimDevice> Device3;
};

TEST_F(PortSetupTest, TheNewPortAndRateTakeEffectOnTheNextTick)
{
    ChoosePort("COM03", "38400");
    EXPECT_FALSE(Form->ComPort1->Connected()) << "the port stays closed until the next tick";
    EXPECT_EQ(Form->ComPort1->Port(), 2);
    EXPECT_EQ(Form->ComPort1->BaudRate(), serial::br38400);
    EXPECT_TRUE(Form->Timer1->Enabled());
    EXPECT_EQ(Form->State().ProgrammerStatus.load(), 0) << "the dialog does not change the mode";

    Tick();
    EXPECT_EQ(Panel(0), "COM: 3");
    ASSERT_TRUE(Form->ComPort1->Connected());
    // The boot command reaches the device on COM3, at 38400 baud, which
    // that device (listening at 4800) takes as garbage.
    Form->Button1->Click();
    EXPECT_TRUE(PumpUntil([&] { return Device3->Counters().GarbageBytes > 0; }));
    EXPECT_EQ(Device3->Counters().BootCommands, 0);
    EXPECT_EQ(Device->Counters().BootCommands, 0);
}

TEST_F(PortSetupTest, AConsoleChosenInTheDialogIsNeverOpened)
{
    // COM4 links to a tty that the kernel (a sysfs of the test's own) names
    // as its console.
    const int Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(Master, 0);
    ASSERT_EQ(::grantpt(Master), 0);
    ASSERT_EQ(::unlockpt(Master), 0);
    const std::string Console = ::ptsname(Master);
    const std::string Fake = RegisterFolder + "/fake";
    std::filesystem::create_directories(Fake + "/dev");
    std::filesystem::create_symlink(Console, Fake + "/dev/ttyS0");
    std::ofstream(Fake + "/active") << "ttyS0\n";
    platform::TPortListSources Consoles;
    Consoles.SysClassTty = Fake + "/sys";
    Consoles.DevFolder = Fake + "/dev";
    Consoles.ConsoleActive = Fake + "/active";
    platform::SetConsoleSources(Consoles);
    Register->Link(4, Fake + "/dev/ttyS0");
    std::string Told;
    platform::SetOpenFailureReport([&](const std::string& ComName, const std::string& Why) {
        Told = ComName + ": " + Why;
    });

    ChoosePort("COM04", "4800");
    Tick();
    Form->Button1->Click();
    EXPECT_EQ(Panel(0), "COM: unable to open");
    EXPECT_FALSE(Form->ComPort1->Connected());
    EXPECT_NE(Told.find("COM4: "), std::string::npos) << Told;
    EXPECT_NE(Told.find(" is ttyS0, the kernel console: opening it would send frames into it"), std::string::npos)
        << Told;
    // Never set raw: a fresh pty still echoes.
    termios Tio{};
    ASSERT_EQ(::tcgetattr(Master, &Tio), 0);
    EXPECT_TRUE(Tio.c_lflag & ECHO);
    platform::SetOpenFailureReport({});
    platform::SetConsoleSources({});
    ::close(Master);
}

TEST_F(PortSetupTest, ATickUnderWayWhenTheDialogOpensOpensNoPortBehindIt)
{
    // Data mode, with a Poll due on the next tick: the Poll would open the
    // closed port.
    Form->SwitchStatus1Click(Form);
    Form->State().PaceCount = 1;
    bool OpenedBehind = true;
    testsupport::WhenModal([&] {
        const int Before = Form->PacingThread->TicksDone();
        Form->TickEvent.SetEvent();  // a tick that was already on its way
        EXPECT_TRUE(PumpUntil([&] { return Form->PacingThread->TicksDone() > Before; }));
        OpenedBehind = Form->ComPort1->Connected();
        serial::Form2->Close();
    });
    OpenSerialPort();
    EXPECT_FALSE(OpenedBehind);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PortSetupTest, TheCloseBoxChangesNothingAndTheTickReopens)
{
    ChoosePort("COM03", "38400", false);
    EXPECT_EQ(Form->ComPort1->Port(), 1);
    EXPECT_EQ(Form->ComPort1->BaudRate(), serial::br4800);
    EXPECT_FALSE(Form->ComPort1->Connected());
    Tick();
    EXPECT_EQ(Panel(0), "COM: 2");
    EXPECT_TRUE(Form->ComPort1->Connected());
}

TEST_F(PortSetupTest, OkWithNoEntryShowsTheErrorAndTheTimerRunsAgain)
{
    ChoosePort("", "4800");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].Text, "'' is not a valid integer value");
    EXPECT_EQ(Form->ComPort1->Port(), 1);
    EXPECT_TRUE(Form->Timer1->Enabled()) << "the pacing thread must get its ticks again";
    Tick();
    EXPECT_EQ(Panel(0), "COM: 2");
}

// The device vanishes mid-transfer and comes back in its boot loader.
class DialogThenStartTest : public PortSetupTest {
protected:
    sim::TSimFaults Faults() const override
    {
        sim::TSimFaults F;
        F.VanishAfterBlock = 10;
        F.ComeBackAfter = 300ms;
        F.ComeBackMode = sim::TDeviceMode::dmData;
        return F;
    }
};

TEST_F(DialogThenStartTest, ALineLostAfterAStartThatOpenedThePortItselfIsWaitedFor)
{
    // The dialog closes the port; START comes before the tick that would
    // open it again, and opens it itself.
    ChoosePort("COM03", "38400", false);
    Form->Timer1->SetEnabled(false);
    ASSERT_FALSE(Form->ComPort1->Connected());
    const size_t Before = Boxes().size();
    Form->Button1->Click();
    ASSERT_TRUE(Form->ComPort1->Connected());
    Form->Timer1->SetInterval(kFastTickMs);
    Form->Timer1->SetEnabled(true);
    // The line lost in the transfer reaches the upgrade, which waits for the
    // device instead of ending on the block's answer bound.
    ASSERT_TRUE(WaitForBox(Before + 1));
    EXPECT_EQ(Boxes()[Before].Text, "System Programmed OK");
    ExpectUpgraded();
    EXPECT_EQ(Device->Counters().Returns, 1);
    const std::vector<std::string> Status = PanelTexts(1);
    EXPECT_NE(std::find(Status.begin(), Status.end(), "The line was lost; waiting for the device"), Status.end());
}

}  // namespace
}  // namespace e2e
