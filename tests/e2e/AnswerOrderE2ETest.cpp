// Which request a response answers, end to end. A response names no request,
// so the tool may take it for the answer to the request sent last only
// while no other request can still be answered. Here two requests are put in
// flight the ways a user or a booting boot loader can do it, with a device
// whose CRC check fails as well as one that accepts the image: the result is
// the device's own, and no "System Programmed OK" ever opens before the
// device has accepted Start Application (checked as each box opens).
#include "E2EFixture.h"

#include <ostream>

#include "image/WorkingImage.h"
#include "link/Frames.h"
#include "serial/Comms.h"
#include "support/QtTestSupport.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace e2e {
namespace {

constexpr int kStartDefault = sim::TSimFaults::StatusDefault;
constexpr int kCrcFails = 1;

class AnswerOrderTest : public UpgradeTest {
protected:
    // Waits for the result box of the upgrade and checks it against what
    // the device did.
    void ExpectResult(int StartAppStatus, int Erases)
    {
        ASSERT_TRUE(WaitForBox(1)) << "no result box";
        ExpectNoFalseSuccess();
        if (StartAppStatus == kCrcFails) {
            EXPECT_EQ(Boxes()[0].Text, "System Program Fail");
            EXPECT_EQ(Device->Counters().StartAppsAccepted, 0);
        } else {
            EXPECT_EQ(Boxes()[0].Text, "System Programmed OK");
            EXPECT_TRUE(FlashEqualsBuiltInImage());
            EXPECT_EQ(Form->State().ProgrammerStatus.load(), 0);
        }
        EXPECT_EQ(Device->Counters().Erases, Erases);
        EXPECT_EQ(Boxes().size(), 1u);
    }
};

// START or F8 pressed while a Program block is on its way: the block's
// answer comes after the key, and must not be taken for the answer to
// anything sent after it.
struct TRestartRow {
    const char* Name;
    bool GaveUpFirst;  // the upgrade reached data mode by the give-up, so START is enabled
    bool Start;        // START, else F8
    int StartAppStatus;
    bool AtStartApp = false;  // the key while Start Application's answer is on its way, else mid-transfer
};

void PrintTo(const TRestartRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

class RestartDuringTransferTest : public AnswerOrderTest, public ::testing::WithParamInterface<TRestartRow> {};

TEST_P(RestartDuringTransferTest, TheNewTransferIsJudgedByItsOwnAnswers)
{
    const TRestartRow& Row = GetParam();
    sim::TSimFaults F;
    F.StartAppStatus = Row.StartAppStatus;
    F.ResponseDelay = 5ms;  // a transfer long enough to press a key in
    if (Row.AtStartApp)
        F.StartAppHold = 300ms;
    if (Row.GaveUpFirst) {
        F.UpgradeUnanswered = sim::TSimFaults::Always;
        F.UpgradeGoesOfflineSilently = true;
    }
    BeginWithFastTicks(F);
    Form->Button1->Click();
    if (Row.AtStartApp) {
        ASSERT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.StartAppsSeen >= 1; }, kUpgradeWait));
        ASSERT_TRUE(Boxes().empty()) << "Start Application was answered before the key";
    } else {
        ASSERT_TRUE(
            WaitDevice([](const sim::TSimStatus& S) { return S.Counters.BlocksAccepted >= 10; }, kUpgradeWait));
        ASSERT_EQ(Device->Counters().StartAppsSeen, 0) << "the transfer ended before the key";
    }
    if (Row.Start) {
        ASSERT_TRUE(Form->Button1->Enabled());
        Form->Button1->Click();
    } else {
        ASSERT_TRUE(testsupport::SendShortcutKey(*Form, vcl::VK_F8));
    }
    // A Start Application under way is answered, and its answer is the
    // result: the device leaves its boot loader, so no second transfer.
    ExpectResult(Row.StartAppStatus, Row.AtStartApp ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RestartDuringTransferTest,
    ::testing::Values(TRestartRow{"F8", false, false, kStartDefault},
                      TRestartRow{"F8CrcFails", false, false, kCrcFails},
                      TRestartRow{"StartAfterGiveUp", true, true, kStartDefault},
                      TRestartRow{"StartAfterGiveUpCrcFails", true, true, kCrcFails},
                      TRestartRow{"F8DuringStartApplication", false, false, kStartDefault, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A boot loader that answers the first Poll late: the Polls sent meanwhile
// are answered after it, in order, and none of those answers is taken for
// the answer to the erase or to a block.
struct TLatePollRow {
    const char* Name;
    std::chrono::milliseconds Late;
    int StartAppStatus;
};

void PrintTo(const TLatePollRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

class LatePollTest : public AnswerOrderTest, public ::testing::WithParamInterface<TLatePollRow> {};

TEST_P(LatePollTest, LaterAnswersAreNotShifted)
{
    const TLatePollRow& Row = GetParam();
    sim::TSimFaults F;
    F.LatePolls = 1;
    F.LatePollDelay = Row.Late;
    F.ResponseDelay = 5ms;  // the queued answers come one by one, as on a line
    F.StartAppStatus = Row.StartAppStatus;
    BeginWithFastTicks(F);
    Form->Button1->Click();
    ExpectResult(Row.StartAppStatus, 1);
    EXPECT_GE(Device->Counters().Polls, 2) << "the next Poll went out before the late answer";
}

INSTANTIATE_TEST_SUITE_P(Polls, LatePollTest,
                         ::testing::Values(TLatePollRow{"ByTwelveTicks", 300ms, kStartDefault},
                                           TLatePollRow{"ByTwelveTicksCrcFails", 300ms, kCrcFails},
                                           TLatePollRow{"ByTwentyTicksCrcFails", 500ms, kCrcFails}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(AnswerOrderTest, ABootLoaderThatIgnoresTheFirstPollsWhileBootingIsProgrammedInOneStart)
{
    sim::TSimFaults F;
    F.PollsIgnored = 3;
    BeginWithFastTicks(F);
    Form->Button1->Click();
    ExpectResult(kStartDefault, 1);
    EXPECT_GE(Device->Counters().Polls, 4);
}

TEST_F(AnswerOrderTest, AnAnswerThatComesWhenNothingWaitsForOneMovesNothing)
{
    // A stop in data mode ("Verify error"), then a stray response with
    // status 0: the tool sends no further block.
    sim::TSimFaults F;
    F.FailBlock = 3;
    BeginWithFastTicks(F);
    Form->Button1->Click();
    ASSERT_TRUE(PumpUntil([&] { return Panel(1) == "Verify error"; }, kUpgradeWait));
    Device->SendRaw(sim::BuildResponse(sim::StatusOk));
    Settle(300ms);
    EXPECT_EQ(Device->Counters().BlocksAccepted, 3);
    EXPECT_EQ(Device->Counters().BlocksRejected, 1);
    EXPECT_EQ(Panel(1), "Verify error");
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace e2e
