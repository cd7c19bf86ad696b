// The main window as it ships: its state after start, its menus and keys.
#include "E2EFixture.h"

#include <QWidget>

#include "control/time.h"
#include "serial/Comms.h"
#include "support/QtTestSupport.h"
#include "vcl/ComCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/qt/QtHandles.h"

namespace e2e {
namespace {

TEST_F(UpgradeTest, AfterStartTheWindowAndTheStateHoldTheirInitialValues)
{
    CreateWindow(true);
    EXPECT_EQ(Form->Caption(), "Ortelan Corlith 2.07 b01");
    EXPECT_EQ(Panel(0), "COM:");
    EXPECT_EQ(Panel(1), "Status: Command");
    EXPECT_EQ(Panel(2), "Command:");
    EXPECT_TRUE(Form->Button1->Enabled());
    EXPECT_EQ(Form->ProgressBar1->Position(), 0);
    EXPECT_FALSE(Form->ComPort1->Connected()) << "Init does not open the port";
    EXPECT_EQ(Form->ComPort1->BaudRate(), serial::br4800);
    EXPECT_EQ(Form->ComPort1->Port(), serial::COM2);
    EXPECT_EQ(Form->ComPort1->ReadBufSize(), 2048u);
    EXPECT_EQ(Form->ComPort1->WriteBufSize(), 2048u);

    const control::TUpgradeState& S = Form->State();
    EXPECT_EQ(S.ProgrammerStatus.load(), 0);
    EXPECT_EQ(S.LastCommand.load(), 0);
    EXPECT_EQ(S.LastRequestType.load(), 0);
    EXPECT_FALSE(S.PollAnswered);
    EXPECT_EQ(S.ReplyText, std::string(40, ' '));
    EXPECT_EQ(S.UpgradeDelay, 0);
    EXPECT_FALSE(S.UpgradePending);
    EXPECT_EQ(S.RxCount, 0);

    // Fixed size: the window cannot be resized or maximised.
    QWidget* Window = vcl::QtWidget(Form->Handle());
    EXPECT_EQ(Window->minimumSize(), Window->maximumSize());
    EXPECT_FALSE(Window->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(UpgradeTest, OnlyF8ActsOfTheShippedShortcuts)
{
    CreateWindow(true);
    for (int Key : {vcl::VK_F1, vcl::VK_F7, vcl::VK_F9, vcl::VK_F10}) {
        ASSERT_TRUE(testsupport::SendShortcutKey(*Form, Key));
        Settle(20ms);
        EXPECT_EQ(Panel(0), "COM:") << "key " << Key;
        EXPECT_EQ(Panel(1), "Status: Command") << "key " << Key;
        EXPECT_EQ(Form->State().ProgrammerStatus.load(), 0) << "key " << Key;
    }
    EXPECT_FALSE(Form->State().TestMode);

    // F8 runs Start Boot Sequence although the Commands menu is hidden:
    // with no device it tries to open the port.
    ASSERT_TRUE(testsupport::SendShortcutKey(*Form, vcl::VK_F8));
    EXPECT_TRUE(PumpUntil([&] { return Panel(0) == "COM: unable to open"; }));
    EXPECT_FALSE(Form->Commands2->Visible());
    EXPECT_FALSE(Form->File1->Visible());
    EXPECT_FALSE(Form->File1->Enabled());
    EXPECT_TRUE(Form->SerialPort1->Visible());
}

TEST_F(UpgradeTest, ARxErrorOnAPulledAdapterIsShownAndTheNextTickReopens)
{
    sim::TSimFaults Faults;
    Faults.VanishAfterBlock = 3;
    Faults.ComeBackAfter = 300ms;
    StartDevice(Faults);
    CreateWindow(false);
    ASSERT_TRUE(PumpUntil([&] { return Panel(0) == "COM: 2"; }));
    Form->Button1->Click();

    // The device goes away mid-transfer: the port fails inside the receive
    // handler, which says so instead of going silent ...
    ASSERT_TRUE(PumpUntil([&] { return Panel(0) == "COM: busy"; }, kUpgradeWait));
    // ... and once the device is back, a tick opens the port again.
    ASSERT_TRUE(PumpUntil([&] { return Panel(0) == "COM: 2" && Form->ComPort1->Connected(); }, kUpgradeWait));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(Device->StartAppAccepted());
    const std::vector<std::string> Status = PanelTexts(1);
    // The port's message, then its cause and what to do in words.
    EXPECT_TRUE(std::find_if(Status.begin(), Status.end(), [](const std::string& T) {
                    const bool PortMessage =
                        T.rfind("Unable to read com status: 5 ", 0) == 0 || T.rfind("Operation failed: 5 ", 0) == 0;
                    return PortMessage &&
                           T.find("(Input/output error): the device is gone or its cable is out; plug it in again") !=
                               std::string::npos;
                }) != Status.end())
        << testing::PrintToString(Status);
}

}  // namespace
}  // namespace e2e
