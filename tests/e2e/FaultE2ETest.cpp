// Faults on the line, end to end: the real window against a simulated device
// that injects them. In every case the tool does not crash, never reports
// "System Programmed OK" without the device's acknowledgement of Start
// Application, keeps its event loop running, and gets back to a working
// upgrade the way the controller allows: START in command mode, F8 after a
// stop in data mode.
#include "E2EFixture.h"

#include <QCoreApplication>
#include <QTimer>

#include <mutex>
#include <ostream>
#include <random>

#include "SimWire.h"
#include "serial/Comms.h"
#include "support/QtTestSupport.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/Thread.h"

namespace e2e {
namespace {

// Longest the event loop may take to run a zero-time timer: far beyond a
// normal turn of the loop, short of anything a user would call frozen.
constexpr auto kLoopBound = 3s;
// Ticks of quiet that show an upgrade has stopped (kFastTickMs each).
constexpr auto kStallWindow = 400ms;

class FaultTest : public UpgradeTest {
protected:
    // A zero-time timer posted now runs before kLoopBound has passed.
    bool MainLoopRuns()
    {
        bool Ran = false;
        QTimer::singleShot(0, [&] { Ran = true; });
        const auto Deadline = std::chrono::steady_clock::now() + kLoopBound;
        while (!Ran && std::chrono::steady_clock::now() < Deadline) {
            vcl::CheckSynchronize();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return Ran && std::chrono::steady_clock::now() <= Deadline;
    }

    int SuccessBoxes() const
    {
        int Count = 0;
        for (const TBox& Box : Boxes())
            Count += Box.Text == "System Programmed OK" ? 1 : 0;
        return Count;
    }

    // Lets the fast ticks run and checks that nothing has moved the upgrade
    // on: no new Program block, no box.
    void ExpectStalled()
    {
        const int Blocks = Device->Counters().BlocksAccepted;
        const size_t BoxCount = Boxes().size();
        Settle(kStallWindow);
        EXPECT_EQ(Device->Counters().BlocksAccepted, Blocks);
        EXPECT_EQ(Boxes().size(), BoxCount);
        EXPECT_TRUE(MainLoopRuns());
    }
};

// Faults that only cost time: the upgrade goes through from one START.
struct TTransparentFault {
    const char* Name;
    sim::TSimFaults Faults;
};

// Printed by name: the raw bytes gtest would print hold padding.
void PrintTo(const TTransparentFault& Fault, std::ostream* Out)
{
    *Out << Fault.Name;
}

sim::TSimFaults Noise()
{
    sim::TSimFaults F;
    F.NoiseBytes = 300;  // before every reply and response, in both modes
    return F;
}

sim::TSimFaults ByteByByte()
{
    sim::TSimFaults F;
    F.Split = sim::TSplitMode::smBytes;
    F.SplitGap = 1ms;
    return F;
}

sim::TSimFaults Delayed()
{
    sim::TSimFaults F;
    F.ResponseDelay = 15ms;  // under the 50 ms between two Polls
    return F;
}

sim::TSimFaults BadPollChecksums()
{
    // A Poll answer that fails its checksum leaves PollAnswered false; the
    // next Poll, two ticks later, gets a good one.
    sim::TSimFaults F;
    F.BadChecksumOn = sim::TFaultTarget::ftPoll;
    F.BadChecksumTimes = 3;
    return F;
}

sim::TSimFaults GoingOfflineLost()
{
    // The device goes to its boot loader without a word: the tool resends
    // the upgrade command twice, gives up, switches itself and polls.
    sim::TSimFaults F;
    F.UpgradeUnanswered = sim::TSimFaults::Always;
    F.UpgradeGoesOfflineSilently = true;
    return F;
}

sim::TSimFaults GoingOfflineGarbled()
{
    // "GOING OFFLINE" with a bad checksum: the same road as a lost one.
    sim::TSimFaults F;
    F.BadChecksumOn = sim::TFaultTarget::ftUpgradeReply;
    return F;
}

class TransparentFaultTest : public FaultTest, public ::testing::WithParamInterface<TTransparentFault> {};

TEST_P(TransparentFaultTest, OneStartStillProgramsTheDevice)
{
    BeginWithFastTicks(GetParam().Faults);
    EXPECT_EQ(RunUpgradeFromStart(), "System Programmed OK");
    ExpectUpgraded();
    EXPECT_TRUE(MainLoopRuns());
}

INSTANTIATE_TEST_SUITE_P(Faults, TransparentFaultTest,
                         ::testing::Values(TTransparentFault{"NoiseBeforeEveryFrame", Noise()},
                                           TTransparentFault{"FramesSplitByteByByte", ByteByByte()},
                                           TTransparentFault{"DelayedAnswers", Delayed()},
                                           TTransparentFault{"BadPollChecksums", BadPollChecksums()},
                                           TTransparentFault{"GoingOfflineLost", GoingOfflineLost()},
                                           TTransparentFault{"GoingOfflineGarbled", GoingOfflineGarbled()}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FaultTest, TheLoopRunsWhileAnswersAreDelayed)
{
    // Ticks by hand, so that a single Poll is ever outstanding: a Poll
    // answered later than the next Poll goes out would be taken for the
    // answer to the erase, and every later answer for the request after.
    sim::TSimFaults F;
    F.ResponseDelay = 100ms;
    StartDevice(F);
    CreateWindow(true);
    Tick();
    ASSERT_EQ(Panel(0), "COM: 2");

    Form->Button1->Click();
    EXPECT_TRUE(MainLoopRuns());  // the reply to the boot command is on its way
    ASSERT_TRUE(PumpUntil([&] { return Form->State().UpgradePending; }));
    Ticks(3);
    EXPECT_TRUE(MainLoopRuns());  // "GOING OFFLINE" is on its way
    ASSERT_TRUE(PumpUntil([&] { return Form->State().ProgrammerStatus == 1; }));
    Ticks(2);  // the Poll
    ASSERT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.BlocksAccepted >= 1; }));
    EXPECT_TRUE(MainLoopRuns());  // a Program response is on its way
    EXPECT_TRUE(WaitForBox(1));
    EXPECT_EQ(Boxes().at(0).Text, "System Programmed OK");
    ExpectUpgraded();
}

// An answer in data mode that fails its checksum stops the upgrade where it
// is; F8 polls again and the whole transfer runs from the first block.
struct TLostAnswer {
    const char* Name;
    sim::TFaultTarget Target;
    int Block;
    int BlocksBeforeStop;
};

void PrintTo(const TLostAnswer& Answer, std::ostream* Out)
{
    *Out << Answer.Name;
}

class LostAnswerTest : public FaultTest, public ::testing::WithParamInterface<TLostAnswer> {};

TEST_P(LostAnswerTest, StopsInDataModeAndF8StartsTheTransferAgain)
{
    sim::TSimFaults F;
    F.BadChecksumOn = GetParam().Target;
    F.BadChecksumBlock = GetParam().Block;
    BeginWithFastTicks(F);
    const int Stop = GetParam().BlocksBeforeStop;
    Form->Button1->Click();
    ASSERT_TRUE(WaitDevice([&](const sim::TSimStatus& S) {
        return S.Counters.BlocksAccepted == Stop && S.Counters.ResponsesSent >= Stop + 2;
    }, kUpgradeWait));
    ExpectStalled();
    EXPECT_EQ(Form->State().ProgrammerStatus.load(), 1);
    EXPECT_TRUE(Form->State().PollAnswered);
    EXPECT_FALSE(Form->Button1->Enabled());

    EXPECT_EQ(PressF8AndWait(), "System Programmed OK");
    ExpectUpgraded();
    EXPECT_EQ(Device->Counters().Erases, 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, LostAnswerTest,
                         ::testing::Values(TLostAnswer{"EraseAnswer", sim::TFaultTarget::ftErase, 0, 0},
                                           TLostAnswer{"FirstBlockAnswer", sim::TFaultTarget::ftBlock, 0, 1},
                                           TLostAnswer{"SixthBlockAnswer", sim::TFaultTarget::ftBlock, 5, 6},
                                           TLostAnswer{"LastBlockAnswer", sim::TFaultTarget::ftBlock, 39, 40}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FaultTest, AFailedBlockStopsWithVerifyErrorAndF8RecoversAfterTheFaultClears)
{
    sim::TSimFaults F;
    F.FailBlock = 7;
    BeginWithFastTicks(F);
    Form->Button1->Click();
    ASSERT_TRUE(PumpUntil([&] { return Panel(1) == "Verify error"; }, kUpgradeWait));
    ExpectStalled();
    Device->SetFaults({});
    EXPECT_EQ(PressF8AndWait(), "System Programmed OK");
    ExpectUpgraded();
}

TEST_F(FaultTest, AGarbledReadyToUpgradeNeedsAnotherStart)
{
    sim::TSimFaults F;
    F.BadChecksumOn = sim::TFaultTarget::ftBootReply;
    BeginWithFastTicks(F);
    Form->Button1->Click();
    ASSERT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.RepliesSent == 1; }));
    Settle(kStallWindow);
    EXPECT_FALSE(Form->State().UpgradePending);
    EXPECT_EQ(Device->Counters().UpgradeCommands, 0);
    EXPECT_TRUE(MainLoopRuns());

    EXPECT_EQ(RunUpgradeFromStart(), "System Programmed OK");
    ExpectUpgraded();
}

TEST_F(FaultTest, ADeviceThatNeverAnswersIsLookedForInBothModesThenTheToolSaysSo)
{
    sim::TSimFaults F;
    F.BootUnanswered = sim::TSimFaults::Always;
    BeginWithFastTicks(F);
    Form->Button1->Click();
    ASSERT_TRUE(PumpUntil([&] { return Panel(1) == "No answer from the device"; }, kUpgradeWait));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Form->State().ProgrammerStatus.load(), 0);
    EXPECT_EQ(Form->ComPort1->BaudRate(), serial::br4800);
    EXPECT_TRUE(Form->Button1->Enabled());
    // Each boot command unanswered, then Polls at 38400 (garbage to the
    // application at 4800); and then the tool stops looking.
    const sim::TSimCounters Looked = Device->Counters();
    EXPECT_EQ(Looked.BootCommands, control::kSearchRounds);
    EXPECT_GT(Looked.GarbageBytes, 0);
    Settle(kStallWindow);
    EXPECT_EQ(Device->Counters().BootCommands, Looked.BootCommands);
    EXPECT_EQ(Device->Counters().GarbageBytes, Looked.GarbageBytes);
    EXPECT_TRUE(MainLoopRuns());

    Device->SetFaults({});
    EXPECT_EQ(RunUpgradeFromStart(), "System Programmed OK");
    ExpectUpgraded();
}

TEST_F(FaultTest, ABootCommandSentAtTheWrongRateIsGarbageUntilTheSearchSendsItAt4800)
{
    BeginWithFastTicks({});
    {
        std::lock_guard Lock(Form->Link().Lock);
        Form->ComPort1->SetBaudRate(serial::br38400);
    }
    EXPECT_EQ(RunUpgradeFromStart(), "System Programmed OK");
    EXPECT_GE(Device->Counters().GarbageBytes, 6);
    EXPECT_EQ(Device->Counters().BootCommands, 1);
    ExpectUpgraded();
}

TEST_F(FaultTest, BurstsOfRandomBytesInCommandModeCostAtMostOneStart)
{
    BeginWithFastTicks({});
    std::mt19937 Random(7);
    sim::TBytes Burst(1500);
    for (uint8_t& Byte : Burst)
        Byte = static_cast<uint8_t>(Random());
    for (int I = 0; I < 3; ++I)
        Device->SendRaw(Burst);
    Settle();
    EXPECT_TRUE(MainLoopRuns());
    ExpectNoFalseSuccess();

    // A burst may leave the de-framer inside a made-up reply, which then
    // swallows the answer to the first boot command.
    std::string Result = RunUpgradeFromStart(5s);
    if (Result.empty())
        Result = RunUpgradeFromStart();
    EXPECT_EQ(Result, "System Programmed OK");
    ExpectUpgraded();
}

}  // namespace
}  // namespace e2e
