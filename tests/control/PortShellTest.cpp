// The port shell over a port of the rig's: what the core hears of the line
// (lost, back, the dialog) and what the port panel shows, for each way the
// port fails, closes and opens. A loss is told once however many ways it is
// found; the dialog's close on a port that will not open is a line lost.
#include <functional>
#include <ostream>

#include "CoreRig.h"
#include "link/Frames.h"

namespace control::test {
namespace {

struct TShellCase {
    const char* Name;
    std::function<void(TCoreRig&)> From;  // the upgrade as the moment finds it
    std::function<void(TCoreRig&)> Moment;
    TLines Heard;                           // what the core heard of the port in the moment
    std::string Panel;                      // the port panel's last text ("" none shown)
    bool Open = true;                       // the port open at the end
};

void PrintTo(const TShellCase& C, std::ostream* Os)
{
    *Os << C.Name;
}

void Polling(TCoreRig& R) { R.ToPolling(); }
void Idle(TCoreRig&) {}

const TShellCase kShellCases[] = {
    {"AFailedWriteThenTheTickThatClosesThePortIsOneLoss", Polling,
     [](TCoreRig& R) {
         R.LineBroken = true;
         R.Ticks(2);  // the Poll's write fails
         R.LineBroken = false;
         R.Ticks(1);  // closed and opened again
     },
     {"lost", "back"}, "COM: 3"},
    {"AFailedReadThenTheTickIsOneLoss", [](TCoreRig& R) { R.ToProgramming(); },
     [](TCoreRig& R) {
         R.LineBroken = true;
         R.Response(0);
         R.LineBroken = false;
         R.Ticks(1);
     },
     {"lost", "back"}, "COM: 3"},
    {"APortThatStopsReportingIsLostAtTheTickOnce", Polling,
     [](TCoreRig& R) {
         R.StoppedReporting = true;
         R.OpenRefused = true;
         R.Ticks(3);  // closed, then refused twice
         R.OpenRefused = false;
         R.Ticks(1);
     },
     {"lost", "back"}, "COM: 3"},
    {"AFailureOfThePacingStepIsLostAtTheTickOnce", Polling,
     [](TCoreRig& R) {
         R.Shell.Failed("Unable to set com state: 5");
         R.Ticks(2);
     },
     {"lost", "back"}, "COM: 3"},
    {"TheDialogsCloseLeavesThePortToTheNextTick", Polling,
     [](TCoreRig& R) {
         R.Shell.DialogOpens();
         R.Shell.DialogCloses();
     },
     {"dialog"}, "", false},
    {"DialogClosedWhileThePortWillNotOpenIsALineLost", Polling,
     [](TCoreRig& R) {
         R.Shell.DialogOpens();
         R.OpenRefused = true;
         R.Shell.DialogCloses();
         R.Ticks(1);
     },
     {"dialog", "lost"}, "COM: busy", false},
    {"ThePortThatWouldNotOpenAfterTheDialogOpensAtALaterTick", Polling,
     [](TCoreRig& R) {
         R.Shell.DialogOpens();
         R.OpenRefused = true;
         R.Shell.DialogCloses();
         R.Ticks(2);
         R.OpenRefused = false;
         R.Ticks(1);
     },
     {"dialog", "lost", "back"}, "COM: 3"},
    {"DialogClosedOnAPortThatOpensIsTheLineBack", Polling,
     [](TCoreRig& R) {
         R.Shell.DialogOpens();
         R.Shell.DialogCloses();
         R.Ticks(1);
     },
     {"dialog", "back"}, "COM: 3"},
    {"NoTickReopensThePortBehindTheDialog", Polling,
     [](TCoreRig& R) {
         R.Shell.DialogOpens();
         R.Ticks(2);
     },
     {"dialog"}, "", false},
    {"ADialogOverAFailedPortTellsNoLossOfItsOwn", Polling,
     [](TCoreRig& R) {
         R.StoppedReporting = true;
         R.Shell.DialogOpens();
         R.Shell.DialogCloses();
         R.Ticks(2);
     },
     {"dialog", "back"}, "COM: 3"},
    {"AKeyAfterTheDialogOpensThePortBeforeTheTick", Polling,
     [](TCoreRig& R) {
         R.Shell.DialogOpens();
         R.Shell.DialogCloses();
         EXPECT_TRUE(R.Shell.OpenForKey());
         R.OpenRefused = true;
         R.Ticks(1);  // nothing to open: no loss
     },
     {"dialog", "back"}, "COM: 3"},
    {"AKeyAfterAFailedWriteOpensThePortAfresh", Polling,
     [](TCoreRig& R) {
         R.LineBroken = true;
         R.Ticks(2);  // the Poll's write fails
         R.LineBroken = false;
         EXPECT_TRUE(R.Shell.OpenForKey());
         R.Ticks(1);  // nothing left to close
     },
     {"lost", "back"}, "COM: 3"},
    {"AKeyOpensAClosedPortAndTheLineIsBack", Idle,
     [](TCoreRig& R) {
         R.PortOpen = false;
         EXPECT_TRUE(R.Shell.OpenForKey());
     },
     {"back"}, "COM: 3"},
    {"AKeyOnAPortThatWillNotOpenSendsNothing", Idle,
     [](TCoreRig& R) {
         R.PortOpen = false;
         R.OpenRefused = true;
         EXPECT_FALSE(R.Shell.OpenForKey());
         EXPECT_TRUE(R.Written.empty());
     },
     {}, "COM: unable to open", false},
    {"AKeyOnAnOpenPortTellsTheCoreNothing", Idle, [](TCoreRig& R) { EXPECT_TRUE(R.Shell.OpenForKey()); }, {}, ""},
};

class PortShell : public ::testing::TestWithParam<TShellCase> {};

TEST_P(PortShell, WhatTheCoreHearsOfThePort)
{
    const TShellCase& C = GetParam();
    TCoreRig R;
    C.From(R);
    R.PortEvents.clear();
    R.PortPanel.clear();
    C.Moment(R);
    EXPECT_EQ(R.PortEvents, C.Heard);
    EXPECT_EQ(R.PortPanel.empty() ? std::string() : R.PortPanel.back(), C.Panel);
    EXPECT_EQ(R.PortOpen, C.Open);
}

INSTANTIATE_TEST_SUITE_P(Table, PortShell, ::testing::ValuesIn(kShellCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PortShellRate, EveryRateChangeGoesThroughThePort)
{
    TCoreRig R;
    R.ToPolling();  // "GOING OFFLINE": data mode
    EXPECT_EQ(R.Rate, TPortShell::kDataBaud);
    R.Shell.SetRate(TPortShell::kCommandBaud);
    EXPECT_EQ(R.Rate, TPortShell::kCommandBaud);
}

// The clock fires only at the wake-up the driver asked for: the FW ID
// resends while confirming come kFwIdResend apart, not at the ticks.
TEST(WakeUp, TheResendsWhileConfirmingComeWhenTheDriverAskedForThem)
{
    TCoreRig R;
    R.ToConfirming();
    const size_t Before = R.Written.size();
    ASSERT_TRUE(R.Clock.Wake);
    EXPECT_EQ(*R.Clock.Wake - R.Now, kFwIdResend);
    R.Wait(kFwIdResend * 3);
    const TLines Resends(R.Written.begin() + static_cast<long>(Before), R.Written.end());
    EXPECT_EQ(Resends, TLines(3, "cmd " + std::to_string(devlink::CmdFwId)));
}

}  // namespace
}  // namespace control::test
