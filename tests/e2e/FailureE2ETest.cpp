// Each failure status the device can give stops the upgrade with its text;
// F8 then starts the erase and the whole transfer again, and it completes.
#include "E2EFixture.h"
#include "SimFaults.h"

#include "SimWire.h"

#include "control/time.h"
#include "support/QtTestSupport.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace e2e {
namespace {

struct TFailureRow {
    const char* Name;
    sim::TSimFaults Faults;
    const char* StatusText;  // panel 1 after the stop
    const char* Box;         // the message box, or nullptr
};

// gtest would print the row's raw bytes, padding included.
void PrintTo(const TFailureRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

sim::TSimFaults EraseStatus(int Status)
{
    sim::TSimFaults F;
    F.EraseStatus = Status;
    return F;
}

sim::TSimFaults StartAppStatus(int Status)
{
    sim::TSimFaults F;
    F.StartAppStatus = Status;
    return F;
}

class FailureTest : public UpgradeTest, public ::testing::WithParamInterface<TFailureRow> {};

TEST_P(FailureTest, StopsWithItsTextThenF8RunsTheWholeTransferAgain)
{
    const TFailureRow& Row = GetParam();
    StartDevice(Row.Faults);
    CreateWindow(false);
    ASSERT_TRUE(PumpUntil([&] { return Panel(0) == "COM: 2"; }));

    Form->Button1->Click();
    ASSERT_TRUE(PumpUntil([&] { return Panel(1) == Row.StatusText; }, kUpgradeWait)) << Panel(1);
    if (Row.Box) {
        ASSERT_TRUE(WaitForBox(1));
        EXPECT_EQ(Boxes()[0].Text, Row.Box);
        EXPECT_EQ(Boxes()[0].Type, vcl::mtError);
    }
    // Stopped in data mode: nothing more goes out, START stays disabled.
    const int Erases = Device->Counters().Erases;
    Settle(300ms);
    EXPECT_EQ(Device->Counters().Erases, Erases);
    EXPECT_EQ(Form->State().ProgrammerStatus.load(), 1);
    EXPECT_TRUE(Form->State().PollAnswered);
    EXPECT_FALSE(Form->Button1->Enabled());
    EXPECT_FALSE(Device->StartAppAccepted());
    if (!Row.Box) {
        EXPECT_TRUE(Boxes().empty());
    }

    Device->SetFaults({});
    EXPECT_EQ(PressF8AndWait(), "System Programmed OK");
    EXPECT_EQ(Device->Counters().Erases, Erases + 1);
    EXPECT_TRUE(FlashEqualsBuiltInImage());
    EXPECT_TRUE(Form->Button1->Enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailureTest,
    ::testing::Values(TFailureRow{"EraseFails", EraseStatus(1), "Send Data Fail", nullptr},
                      TFailureRow{"BlockFails", BlockStatus(7, 1), "Verify error", nullptr},
                      TFailureRow{"BlockCommandError", BlockStatus(7, 253), "Command 3 Error", nullptr},
                      TFailureRow{"StartAppCommandError", StartAppStatus(253), "Command 4 Error",
                                  "System Program Fail"},
                      TFailureRow{"StartAppFails", StartAppStatus(1), "Program Fail", "System Program Fail"}),
    [](const ::testing::TestParamInfo<TFailureRow>& Info) { return std::string(Info.param.Name); });

TEST_F(UpgradeTest, AnUnknownEraseStatusStopsWithItsNumberAndStartRunsItAgain)
{
    // A status the protocol does not name must not leave the upgrade
    // standing still without a word.
    StartDevice(EraseStatus(253));
    CreateWindow(false);
    ASSERT_TRUE(PumpUntil([&] { return Panel(0) == "COM: 2"; }));
    Form->Button1->Click();
    ASSERT_TRUE(WaitForBox(1));
    EXPECT_EQ(Panel(1), "Erase Flash answered with status 253");
    EXPECT_EQ(Boxes()[0].Type, vcl::mtError);
    EXPECT_EQ(Device->Counters().BlocksAccepted, 0);
    EXPECT_TRUE(Form->Button1->Enabled());
    EXPECT_EQ(Form->Core().View().Outcome, control::TOutcome::Failed);

    Device->SetFaults({});
    Form->Button1->Click();
    ASSERT_TRUE(WaitForBox(2));
    EXPECT_EQ(Boxes()[1].Text, "System Programmed OK");
    ExpectUpgraded();
}

TEST_F(UpgradeTest, AnyAnswerToAPollStartsTheEraseWhateverItsStatus)
{
    StartDevice();
    CreateWindow(true);
    Tick();
    // Straight to data mode, as the tool does when it gives up.
    Form->SwitchStatus1Click(Form);
    Form->StartBootSequence1Click(Form);  // clears PollAnswered, and asks with a Poll
    // The device stays in command mode and does not understand the poll:
    // the test answers it with a command error.
    ASSERT_EQ(Form->State().LastRequestType.load(), 1);
    sim::TBytes Response = sim::BuildResponse(253);
    Device->SendRaw(Response);
    ASSERT_TRUE(PumpUntil([&] { return Form->State().LastRequestType == 2; }));
    EXPECT_TRUE(Form->State().PollAnswered);
    EXPECT_EQ(Panel(2), "Erase Flash");
}

}  // namespace
}  // namespace e2e
