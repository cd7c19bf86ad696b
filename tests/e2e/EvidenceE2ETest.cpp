// "System Programmed OK" only on the device's own word, and never a silent
// stall, end to end: one table of devices that differ only in their fault.
// After Start Application's answer the tool asks the application (FW ID at
// 4800 baud); every request of the transfer has an answer bound.
#include "E2EFixture.h"
#include "SimFaults.h"

#include <ostream>

#include "control/programmer.h"
#include "serial/Comms.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace e2e {
namespace {

using sim::TFaultTarget;

struct TEvidenceRow {
    const char* Name;
    sim::TSimFaults Faults;
    const char* Box;     // the one result box
    const char* Status;  // status panel at the end ("" to skip)
    // The device went back to its application without a word: where it
    // listens cannot be known to the tool.
    bool SilentReset = false;
};

void PrintTo(const TEvidenceRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

sim::TSimFaults RefusedAfter(sim::TSimFaults F, std::chrono::milliseconds Check)
{
    F.StartAppHold = Check;
    F.StartAppStatus = 1;
    return F;
}

sim::TSimFaults Lost(TFaultTarget On, int Block = 0)
{
    sim::TSimFaults F;
    F.LoseAnswerOn = On;
    F.LoseAnswerBlock = Block;
    return F;
}

sim::TSimFaults Garbled(int Block)
{
    sim::TSimFaults F;
    F.BadChecksumOn = TFaultTarget::ftBlock;
    F.BadChecksumBlock = Block;
    return F;
}

sim::TSimFaults ResetAfter(int Block)
{
    sim::TSimFaults F;
    F.ResetAfterBlock = Block;
    return F;
}

const char* const Ok = "System Programmed OK";
const char* const Fail = "System Program Fail";
const char* const NoBlock21 = "No answer to Program block 21 of 40: press START to program the device again";

const TEvidenceRow Rows[] = {
    // One answer too many, and a device whose check outlasts any window: the
    // boot loader keeps the device, and says so when asked.
    // (Whether the copy puts the answers one off depends on when it is read:
    // the status panel says either the refusal or the boot loader kept.)
    {"EraseCopyThenLongRefusal", RefusedAfter(Copy(TFaultTarget::ftErase, 0, 30ms), 1000ms), Fail, ""},
    {"BlockCopyThenLongRefusal", RefusedAfter(Copy(TFaultTarget::ftBlock, 10, 30ms), 800ms), Fail, ""},
    // Copies of Start Application's answer, or a stray frame after the last
    // block, no longer turn a good upgrade into a failure.
    {"StartAppAnsweredTwice", Copy(TFaultTarget::ftStartApp, 0, 0ms), Ok, "Programmed OK"},
    {"StartAppAnsweredAgainLater", Copy(TFaultTarget::ftStartApp, 0, 30ms), Ok, "Programmed OK"},
    // The stray can be taken for Start Application's answer: the tool turns
    // to 4800 only once Start Application has left the port.
    {"StrayAfterTheLastBlock", Stray(39, 20ms), Ok, "Programmed OK"},
    // Answers that never come end with a word, not a stall.
    {"Block20AnswerLost", Lost(TFaultTarget::ftBlock, 20), NoBlock21, "No answer to Program block 21 of 40"},
    {"Block20AnswerGarbled", Garbled(20), NoBlock21, "No answer to Program block 21 of 40"},
    {"Block20UnknownStatus", BlockStatus(20, 2),
     "Program answered with status 2: press START to program the device again", "Program answered with status 2"},
    {"ResetToTheApplicationAfterBlock20", ResetAfter(20),
     "No answer to Program block 22 of 40: press START to program the device again",
     "No answer to Program block 22 of 40", true},
    // The answer lost, the image taken: the application's word is the proof.
    {"StartAppAnswerLost", Lost(TFaultTarget::ftStartApp), Ok, "Programmed OK"},
};

class EvidenceTest : public UpgradeTest, public ::testing::WithParamInterface<TEvidenceRow> {};

TEST_P(EvidenceTest, TheResultIsWhatTheDeviceDid)
{
    const TEvidenceRow& Row = GetParam();
    sim::TSimFaults F = Row.Faults;
    F.ResponseDelay = 5ms;  // answers one by one, as on a line
    BeginWithFastTicks(F);
    const std::string Result = RunUpgradeFromStart();
    Settle(1s);  // whatever is still on its way
    ExpectNoFalseSuccess();
    EXPECT_EQ(Boxes().size(), 1u) << "one result, nothing started behind it";
    EXPECT_EQ(Result, Row.Box);
    if (*Row.Status) {
        EXPECT_EQ(Panel(1), Row.Status);
    }
    const bool Programmed = Result == Ok;
    EXPECT_EQ(Device->StartAppAccepted(), Programmed) << "the result is what the device did";
    // The line ends where the device listens.
    const bool InApplication = Device->Mode() == sim::TDeviceMode::dmCommand;
    if (!Row.SilentReset) {
        EXPECT_EQ(Form->ComPort1->BaudRate(), InApplication ? serial::br4800 : serial::br38400);
    }
    if (!Programmed) {
        // START is the way on once the device behaves.
        Device->SetFaults({});
        Form->Button1->Click();
        ASSERT_TRUE(WaitForBox(2));
        EXPECT_EQ(Boxes()[1].Text, Ok);
        ExpectUpgraded();
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, EvidenceTest, ::testing::ValuesIn(Rows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(UpgradeTest, F8WhileStartApplicationIsOnItsWayStartsNothingBehindTheResult)
{
    sim::TSimFaults F;
    F.StartAppHold = 1000ms;
    BeginWithFastTicks(F);
    Form->Button1->Click();
    ASSERT_TRUE(PumpUntil([&] { return Form->Core().Stage() == control::TStage::StartSent; }, kUpgradeWait));
    Form->StartBootSequence1->Click();
    Form->Button1->Click();
    ASSERT_TRUE(WaitForBox(1));
    EXPECT_EQ(Boxes()[0].Text, "System Programmed OK");
    Settle(2s);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Device->Counters().Erases, 1);
    EXPECT_EQ(Form->ComPort1->BaudRate(), serial::br4800);
    ExpectUpgraded();
}

}  // namespace
}  // namespace e2e
