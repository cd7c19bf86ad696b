// One answer more than the requests, end to end: a copy of an answer read
// with it, a copy that comes later, a stray response, an answer that comes
// after the tool has stopped waiting for it. A response names no request, so
// an extra one can put every later answer one request off; the device's own
// word after Start Application decides: "System Programmed OK" exactly when
// the device accepted the whole image and runs its application. And the
// waits that the answer matching adds stay short: an ignored Poll costs a
// fraction of a second.
#include "E2EFixture.h"
#include "SimFaults.h"

#include <ostream>
#include <tuple>

#include "control/programmer.h"
#include "vcl/StdCtrls.h"

namespace e2e {
namespace {

constexpr int kAccepts = sim::TSimFaults::StatusDefault;
constexpr int kCrcFails = 1;

struct TExtraRow {
    const char* Name;
    sim::TSimFaults Faults;
};

void PrintTo(const TExtraRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

// The first Poll's answer comes again well after the erase has gone out.
sim::TSimFaults PollAnsweredAgainLate()
{
    sim::TSimFaults F;
    F.TwiceOn = sim::TFaultTarget::ftPoll;
    F.TwiceGap = 400ms;
    return F;
}

class ExtraAnswerTest : public UpgradeTest,
                        public ::testing::WithParamInterface<std::tuple<TExtraRow, int>> {};

TEST_P(ExtraAnswerTest, NoSuccessUnlessTheDeviceAcceptedEverything)
{
    const auto& [Row, StartAppStatus] = GetParam();
    sim::TSimFaults F = Row.Faults;
    F.ResponseDelay = 5ms;  // answers one by one, as on a line
    F.StartAppStatus = StartAppStatus;
    BeginWithFastTicks(F);
    const std::string Result = RunUpgradeFromStart();
    ASSERT_FALSE(Result.empty()) << "no result box";
    Settle(500ms);  // whatever is still on its way
    ExpectNoFalseSuccess();
    EXPECT_EQ(Boxes().size(), 1u);
    // The result is what the device did. An answer taken one request early
    // sends the tool to 4800 right after Start Application: the rate turns
    // only once Start Application has left the port, so the device, which
    // reads each byte at the rate it crossed the line at, still gets it.
    EXPECT_EQ(Result == "System Programmed OK", Device->StartAppAccepted());
    if (StartAppStatus == kCrcFails) {
        EXPECT_EQ(Result, "System Program Fail");
    } else {
        EXPECT_EQ(Result, "System Programmed OK");
        EXPECT_TRUE(Device->StartAppAccepted());
        EXPECT_TRUE(FlashEqualsBuiltInImage());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Extras, ExtraAnswerTest,
    ::testing::Combine(::testing::Values(TExtraRow{"CopyInTheSameRead", Copy(sim::TFaultTarget::ftBlock, 5, 0ms)},
                                         TExtraRow{"CopyThirtyMsLater", Copy(sim::TFaultTarget::ftBlock, 5, 30ms)},
                                         TExtraRow{"StrayResponse", Stray(5, 20ms)},
                                         TExtraRow{"AnswerAfterTheBound", PollAnsweredAgainLate()}),
                       ::testing::Values(kAccepts, kCrcFails)),
    [](const auto& Info) {
        return std::string(std::get<0>(Info.param).Name) +
               (std::get<1>(Info.param) == kCrcFails ? "CrcFails" : "Accepts");
    });

TEST_F(UpgradeTest, F8BeforeAnyStartProgramsTheBuiltInImage)
{
    BeginWithFastTicks();
    EXPECT_EQ(PressF8AndWait(), "System Programmed OK");
    EXPECT_TRUE(Device->StartAppAccepted());
    EXPECT_TRUE(FlashEqualsBuiltInImage());
    ExpectNoFalseSuccess();
}

TEST_F(UpgradeTest, TicksDuringTheTransferSendNoPoll)
{
    // Once a Poll is answered the transfer runs on answers alone: ticks in
    // the middle of it poll nothing and restart nothing.
    sim::TSimFaults F;
    F.ResponseDelay = 5ms;
    BeginWithFastTicks(F);
    Form->Button1->Click();
    ASSERT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.BlocksAccepted >= 5; }, kUpgradeWait));
    const int Polls = Device->Counters().Polls;
    ASSERT_TRUE(WaitForBox(1));
    EXPECT_EQ(Boxes()[0].Text, "System Programmed OK");
    EXPECT_EQ(Device->Counters().Polls, Polls);
    EXPECT_EQ(Device->Counters().Erases, 1);
}

// A Poll that gets no answer (a boot loader still booting, an answer with a
// bad checksum) delays the erase by a quiet window only, not by ticks.
struct TQuietRow {
    const char* Name;
    sim::TSimFaults Faults;
};

void PrintTo(const TQuietRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

sim::TSimFaults IgnoredPoll()
{
    sim::TSimFaults F;
    F.PollsIgnored = 1;
    return F;
}

sim::TSimFaults GarbledPollAnswer()
{
    sim::TSimFaults F;
    F.BadChecksumOn = sim::TFaultTarget::ftPoll;
    F.BadChecksumTimes = 1;
    return F;
}

class UnansweredPollTest : public UpgradeTest, public ::testing::WithParamInterface<TQuietRow> {};

TEST_P(UnansweredPollTest, TheEraseFollowsTheAnsweredPollWithoutAnotherTick)
{
    StartDevice(GetParam().Faults);
    CreateWindow(true);
    Tick();  // opens the port
    Form->Button1->Click();
    ASSERT_TRUE(PumpUntil([&] { return Form->State().UpgradePending; }));
    Ticks(3);  // the upgrade command, then "GOING OFFLINE"
    ASSERT_TRUE(PumpUntil([&] { return Form->State().ProgrammerStatus == 1; }));
    // Polls every second tick until one is answered.
    for (int I = 0; I < 8 && !Form->State().PollAnswered; ++I) {
        Tick();
        PumpUntil([&] { return Form->State().PollAnswered.load(); }, 200ms);
    }
    ASSERT_TRUE(Form->State().PollAnswered);
    ASSERT_EQ(Device->Counters().Erases, 0) << "the first Poll was answered";
    // No tick: the quiet window alone lets the erase go.
    ASSERT_TRUE(PumpUntil([&] { return Device->Counters().Erases > 0; }, 5s));
    ASSERT_TRUE(WaitForBox(1));
    EXPECT_EQ(Boxes()[0].Text, "System Programmed OK");
    EXPECT_EQ(Device->Counters().Erases, 1);
}

INSTANTIATE_TEST_SUITE_P(Polls, UnansweredPollTest,
                         ::testing::Values(TQuietRow{"Ignored", IgnoredPoll()},
                                           TQuietRow{"GarbledAnswer", GarbledPollAnswer()}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace e2e
