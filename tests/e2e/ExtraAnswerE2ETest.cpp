// One answer more than the requests, end to end: a copy of an answer read
// with it, a copy that comes later, a stray response, an answer that comes
// after the tool has stopped waiting for it. A response names no request, so
// an extra one can put every later answer one request off; the tool never
// shows "System Programmed OK" unless the device has accepted the whole
// image and Start Application. And the waits that the answer matching adds
// stay short: an ignored Poll costs ticks, not seconds.
#include "E2EFixture.h"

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
    // The extra answer can be told from the real one as it comes, so the
    // upgrade of a device that accepts it ends in success.
    bool Recognised;
};

void PrintTo(const TExtraRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

sim::TSimFaults BlockTwice(std::chrono::milliseconds Gap)
{
    sim::TSimFaults F;
    F.TwiceOn = sim::TFaultTarget::ftBlock;
    F.TwiceBlock = 5;
    F.TwiceGap = Gap;
    return F;
}

sim::TSimFaults Stray()
{
    sim::TSimFaults F;
    F.StrayAfterBlock = 5;
    F.StrayGap = 20ms;
    return F;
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
    if (StartAppStatus == kCrcFails) {
        EXPECT_EQ(Result, "System Program Fail");
    } else if (Row.Recognised) {
        EXPECT_EQ(Result, "System Programmed OK");
    }
    if (Result == "System Programmed OK") {
        EXPECT_TRUE(Device->StartAppAccepted());
        EXPECT_TRUE(FlashEqualsBuiltInImage());
    } else if (Device->StartAppAccepted()) {
        // The tool could not tell which answer was which and says so.
        EXPECT_EQ(Panel(1), "Answers out of step");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Extras, ExtraAnswerTest,
    ::testing::Combine(::testing::Values(TExtraRow{"CopyInTheSameRead", BlockTwice(0ms), true},
                                         TExtraRow{"CopyThirtyMsLater", BlockTwice(30ms), false},
                                         TExtraRow{"StrayResponse", Stray(), false},
                                         TExtraRow{"AnswerAfterTheBound", PollAnsweredAgainLate(), false}),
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

TEST_F(UpgradeTest, APollDecidedBeforeThePollAnswerRestartsNothing)
{
    // The pacing thread decides on a Poll, then waits for the main thread;
    // meanwhile the Poll answer has started the erase. The Poll, run late,
    // must not start the transfer again behind it.
    sim::TSimFaults F;
    F.ResponseDelay = 5ms;
    BeginWithFastTicks(F);
    Form->Button1->Click();
    ASSERT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.BlocksAccepted >= 5; }, kUpgradeWait));
    const int Polls = Device->Counters().Polls;
    Form->SendPoll(Form);
    ASSERT_TRUE(WaitForBox(1));
    EXPECT_EQ(Boxes()[0].Text, "System Programmed OK");
    EXPECT_EQ(Device->Counters().Polls, Polls);
    EXPECT_EQ(Device->Counters().Erases, 1);
}

// A Poll that gets no answer (a boot loader still booting, an answer with a
// bad checksum) delays the erase by the quiet ticks only.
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

TEST_P(UnansweredPollTest, TheEraseFollowsTheAnsweredPollWithinTheQuietTicks)
{
    StartDevice(GetParam().Faults);
    CreateWindow(true);
    Tick();  // opens the port
    Form->Button1->Click();
    ASSERT_TRUE(PumpUntil([&] { return Form->State().UpgradePending.load(); }));
    Ticks(3);  // the upgrade command, then "GOING OFFLINE"
    ASSERT_TRUE(PumpUntil([&] { return Form->State().ProgrammerStatus == 1; }));
    // Polls every second tick until one is answered.
    for (int I = 0; I < 8 && !Form->State().PollAnswered; ++I) {
        Tick();
        PumpUntil([&] { return Form->State().PollAnswered.load(); }, 200ms);
    }
    ASSERT_TRUE(Form->State().PollAnswered);
    ASSERT_EQ(Device->Counters().Erases, 0) << "the first Poll was answered";
    int TicksToErase = 0;
    while (Device->Counters().Erases == 0 && TicksToErase < 8) {
        Tick();
        ++TicksToErase;
        WaitDevice([](const sim::TSimStatus& S) { return S.Counters.Erases > 0; }, 200ms);
    }
    EXPECT_LE(TicksToErase, control::kEraseQuietTicks);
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
