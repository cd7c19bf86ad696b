// Faults that the explicit machine closes, each through the core in virtual
// time: where the search runs, when the erase may go, how every wait ends,
// and what success takes.
#include <algorithm>

#include "CoreRig.h"
#include "link/Frames.h"

namespace control::test {
namespace {

bool Holds(const TLines& Lines, const std::string& Line)
{
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

int Count(const TLines& Lines, const std::string& Line)
{
    return static_cast<int>(std::count(Lines.begin(), Lines.end(), Line));
}

TEST(CoreSearch, ABootLoaderThatAnswersOnlyItsSixthPollIsErasedWithoutAnySearch)
{
    TCoreRig R;
    R.ToPolling();
    const size_t Before = R.All.size();
    for (int Poll = 0; Poll < 5; ++Poll)
        R.Ticks(2);  // ignored
    R.Ticks(2);
    R.Wait(5ms);
    R.Response(0);
    const TLines After(R.All.begin() + static_cast<long>(Before), R.All.end());
    EXPECT_EQ(Count(After, "req 1"), 6);
    EXPECT_FALSE(Holds(After, "cmd 246"));
    EXPECT_FALSE(Holds(After, "text 1 Looking for the device"));
    // Five Polls may still be answered late: a short quiet window, not
    // ticks, then a fresh Poll whose answer leaves nothing pending.
    ASSERT_EQ(R.Stage(), TStage::EraseDue);
    ASSERT_TRUE(R.Core.NextDeadline());
    EXPECT_LE(*R.Core.NextDeadline() - R.Now, kEraseQuietMin);
    EXPECT_EQ(R.Deadline(), (TLines{"empty", "req 1", "text 2 Poll"}));
    R.Wait(5ms);
    R.Response(0);
    EXPECT_EQ(R.Stage(), TStage::EraseSent);
}

TEST(CoreSearch, AnErasePrecededByTheSearchIsNotHeldOnceTheApplicationIsFound)
{
    TCoreRig R;
    R.ToSearchPolling();
    R.Ticks(6);  // three Polls unanswered: the application again
    ASSERT_EQ(R.Stage(), TStage::BootSent);
    R.Wait(100ms);
    R.Reply("READY TO UPGRADE");
    R.Ticks(3);
    R.Reply("GOING OFFLINE");
    R.Ticks(2);
    R.Wait(5ms);
    const TLines Got = R.Response(0);
    EXPECT_EQ(R.Stage(), TStage::EraseSent) << "erased at once, nothing pending";
    EXPECT_TRUE(Holds(Got, "req 2"));
}

TEST(CoreSearch, NoEraseGoesOutOnALineThatCameBackWithoutAPollAnsweredOnIt)
{
    TCoreRig R;
    R.ToSearchPolling();
    R.Ticks(2);  // two Polls pending
    R.Wait(5ms);
    R.Response(0);  // answers the first; the erase waits for the second
    ASSERT_EQ(R.Stage(), TStage::EraseDue);
    R.Wait(50ms);
    R.Feed(TEventKind::LineLost);
    R.Wait(500ms);
    const size_t Before = R.All.size();
    R.Feed(TEventKind::LineBack);
    R.Ticks(12);  // the device came back in its application: no Poll answered
    const TLines After(R.All.begin() + static_cast<long>(Before), R.All.end());
    EXPECT_FALSE(Holds(After, "req 2"));
    EXPECT_TRUE(Holds(After, "cmd 246")) << "looked for in its application";
}

TEST(CoreSearch, StartStaysEnabledWhileLookingAndRestartsTheSearch)
{
    TCoreRig R;
    R.ToSearchPolling();
    EXPECT_FALSE(Holds(R.All, "start 0"));
    const TLines Got = R.Feed(TEventKind::Start);
    EXPECT_EQ(Got, (TLines{"mode 0", "empty", "cmd 246"}));
    EXPECT_EQ(R.Stage(), TStage::BootSent);
}

TEST(CoreSearch, AnApplicationThatNeverGoesOfflineIsLeftAt4800)
{
    TCoreRig R;
    R.ToUpgradeSent();  // and the upgrade command is never answered
    R.Ticks(60);
    EXPECT_EQ(R.Stage(), TStage::Stopped);
    EXPECT_EQ(R.Core.View().Reason, "The device did not go offline");
    EXPECT_EQ(R.S.ProgrammerStatus, 0) << "where the application listens";
    // The boot command of START, then one look at 4800 from each stretch of
    // the Polls after the give-up: no search rounds.
    EXPECT_EQ(std::count(R.All.begin(), R.All.end(), "cmd 246"), 3);
}

TEST(CoreSearch, AnApplicationThatAnswersThreeSecondsLateIsFound)
{
    TCoreRig R;
    R.ToBootSent();
    R.Ticks(3);
    ASSERT_EQ(R.Stage(), TStage::BootSent);
    R.Wait(200ms);  // 3.2 s after the boot command
    R.Reply("READY TO UPGRADE");
    EXPECT_EQ(R.Stage(), TStage::UpgradeDue);
    EXPECT_EQ(R.S.ProgrammerStatus, 0);
}

TEST(CoreSearch, TheDeviceStateInTheSearchIsNotAnErasedBootLoader)
{
    TCoreRig R;
    R.ToSearchPolling();
    EXPECT_EQ(R.Core.View().Device, TDeviceState::Unknown);
    R.Ticks(2);
    R.Wait(5ms);
    R.Response(0);
    R.Deadline();
    R.Wait(5ms);
    R.Response(0);
    EXPECT_EQ(R.Core.View().Device, TDeviceState::BootLoaderErased);
}

// Every end leaves the line at the rate where the device listens.
TEST(CoreEnds, TheModeAfterEachEndIsTheDevices)
{
    const struct {
        const char* Name;
        void (*Drive)(TCoreRig&);
        uint8_t Mode;
    } Cases[] = {
        {"success",
         [](TCoreRig& R) {
             R.ToConfirming();
             R.ApplicationAnswers();
         },
         0},
        {"refused block (boot loader)",
         [](TCoreRig& R) {
             R.ToProgramming();
             R.Response(1);
         },
         1},
        {"stayed in its boot loader",
         [](TCoreRig& R) {
             R.ToConfirming();
             for (int Turn = 0; Turn < kConfirmRounds; ++Turn) {
                 R.Wait(AppAsked);
                 R.Response(0);
                 R.Response(0);
             }
         },
         1},
        {"F8 in the search",
         [](TCoreRig& R) {
             R.ToSearchPolling();
             R.Feed(TEventKind::BootSequence);
         },
         0},
        {"nothing answers",
         [](TCoreRig& R) {
             R.Feed(TEventKind::Start);
             R.Ticks(60);
         },
         0},
    };
    for (const auto& C : Cases) {
        TCoreRig R;
        C.Drive(R);
        EXPECT_EQ(R.S.ProgrammerStatus, C.Mode) << C.Name;
        EXPECT_EQ(R.All.back() == "box 0 System Programmed OK", std::string(C.Name) == "success") << C.Name;
    }
}

// Success is the application's own word: nothing that happens at 38400
// after Start Application's answer can make or unmake it.
TEST(CoreProof, ExtraAnswersAfterStartApplicationChangeNothing)
{
    TCoreRig R;
    R.ToStartSent();
    R.Wait(300ms);
    // The answer and a copy of it in the same read.
    sim::TBytes Two = sim::BuildResponse(0);
    const sim::TBytes Copy = Two;
    Two.insert(Two.end(), Copy.begin(), Copy.end());
    R.Deliver(Two);
    ASSERT_EQ(R.Stage(), TStage::Confirming);
    R.Wait(30ms);
    R.ApplicationAnswers();
    EXPECT_EQ(R.All.back(), "box 0 System Programmed OK");
    EXPECT_EQ(R.Core.View().Outcome, TOutcome::Programmed);
}

TEST(CoreProof, NoSuccessWithoutTheApplicationHoweverLongTheCheckTakes)
{
    // One answer too many earlier on (a copy 30 ms late) makes the tool take
    // the 40th block's answer for Start Application's; the device then
    // refuses the image after a long check and stays in its boot loader.
    TCoreRig R;
    R.ToProgramming();
    for (int Block = 0; Block < 39; ++Block) {
        R.Wait(20ms);
        R.Response(0);
    }
    R.Wait(20ms);
    R.Response(0);  // the copy, taken for the 40th block's answer
    ASSERT_EQ(R.Stage(), TStage::StartSent);
    R.Wait(20ms);
    R.Response(0);  // the 40th block's answer, taken for Start Application's
    ASSERT_EQ(R.Stage(), TStage::Confirming);
    R.Wait(1s);     // Start Application's refusal goes out at 38400: garbage at 4800
    R.Wait(AppAsked - 1s);  // the application never answers
    ASSERT_EQ(R.Stage(), TStage::ConfirmPolling);
    for (int Turn = 0; Turn < kConfirmRounds; ++Turn) {
        R.Wait(10ms);
        R.Response(0);  // the boot loader answers the Poll
        R.Wait(10ms);
        R.Response(0);  // and the next
        if (Turn + 1 < kConfirmRounds)
            R.Wait(AppAsked);  // the application asked once more, in vain
    }
    EXPECT_EQ(R.Stage(), TStage::Stopped);
    EXPECT_FALSE(Holds(R.All, "box 0 System Programmed OK"));
    EXPECT_EQ(R.All.back(), "box 1 System Program Fail");
}

TEST(CoreProof, StartApplicationsOwnLateAnswerIsNotTakenForTheBootLoader)
{
    // A stray mid-transfer puts the answers one off; the device's check
    // takes 5 s, and its real answer to Start Application comes while the
    // tool polls to see whether the boot loader kept it.
    TCoreRig R;
    R.ToStartSent();
    R.Wait(20ms);
    R.Response(0);  // block 39's answer, taken for Start Application's
    ASSERT_EQ(R.Stage(), TStage::Confirming);
    R.Wait(AppAsked);
    ASSERT_EQ(R.Stage(), TStage::ConfirmPolling);
    R.Wait(500ms);
    R.Response(0);  // Start Application's own answer, after the check
    R.Wait(2s);     // the application runs: no more answers at 38400
    ASSERT_EQ(R.Stage(), TStage::Confirming);
    R.Wait(50ms);
    R.ApplicationAnswers();
    EXPECT_EQ(R.All.back(), "box 0 System Programmed OK");
    EXPECT_EQ(R.S.ProgrammerStatus, 0);
}

TEST(CoreSearch, APortDialogWhileTheBootLoaderStartsKeepsThePatientPolls)
{
    TCoreRig R;
    R.ToPolling();
    R.Ticks(4);
    R.Feed(TEventKind::PortDialog);
    R.Wait(1s);
    R.Feed(TEventKind::LineBack);
    EXPECT_EQ(R.Stage(), TStage::Polling);
    R.Ticks(20);
    EXPECT_EQ(R.Stage(), TStage::Polling) << "a boot loader may take 30 s to start";
}

TEST(CoreSearch, ASearchThatEndsLeavesTheLineWhereTheDeviceWasLastHeard)
{
    // "GOING OFFLINE", then the line lost and back: the boot loader never
    // answers, nor does the application. The device was last heard going
    // to its boot loader.
    TCoreRig R;
    R.ToPolling();
    R.Feed(TEventKind::LineLost);
    R.Feed(TEventKind::LineBack);
    R.Ticks(200);
    EXPECT_EQ(R.Stage(), TStage::Stopped);
    EXPECT_EQ(R.S.ProgrammerStatus, 1);
}

// A status to Start Application that the protocol does not name: the
// status panel and the box as for any refusal of the image ("System Program
// Fail" alone); the status in words stays in the view, for the records and
// corlith-flash's end line.
TEST(CoreProof, AnUnnamedStatusToStartApplicationIsTheBoxAloneAndTheReasonInTheView)
{
    TCoreRig R;
    R.ToStartSent();
    R.Wait(20ms);
    EXPECT_EQ(R.Response(9), (TLines{"box 1 System Program Fail"}));
    EXPECT_EQ(R.Core.View().Outcome, TOutcome::Failed);
    EXPECT_EQ(R.Core.View().Reason, "Start Application answered with status 9");
}

TEST(CoreProof, EveryRequestOfTheTransferHasAnAnswerBound)
{
    for (const uint8_t Type : {devlink::ReqEraseFlash, devlink::ReqProgram, devlink::ReqStartApplication}) {
        EXPECT_GT(AnswerBound(Type), 1s) << int(Type);
        EXPECT_LT(AnswerBound(Type), 10s) << int(Type);
    }
    EXPECT_GE(AnswerBound(devlink::ReqEraseFlash), kEraseAllowance);
    EXPECT_GE(AnswerBound(devlink::ReqStartApplication), 6s);
}

TEST(CoreView, EveryChangeOfTheViewIsToldAlsoWithinAStage)
{
    // Replies that move no stage: the application's status answers. Each
    // one is a new view (a front end shows each reply once, as received).
    TCoreRig R;
    uint64_t Version = R.Core.ViewVersion();
    for (const char* Text : {"NUM_PAIRED_DEV_RESP 1", "BT_STATUS_RESP 3", "BT_STATUS_RESP 3"}) {
        R.Reply(Text);
        EXPECT_EQ(R.Stage(), TStage::Idle);
        EXPECT_GT(R.Core.ViewVersion(), Version) << Text;
        Version = R.Core.ViewVersion();
        EXPECT_EQ(R.Core.View().LastReply, Text);
    }
    EXPECT_EQ(R.Core.View().Replies, 3u);
    // A view that did not change is not told again.
    R.Ticks(3);
    EXPECT_EQ(R.Core.ViewVersion(), Version);
}

}  // namespace
}  // namespace control::test
