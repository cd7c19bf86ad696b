// The table of moves: for each stage, what an event does to it, as the stage
// that follows and the actions in order. Virtual time; the device's frames
// come through the tool's own de-framer.
#include <functional>
#include <ostream>

#include "CoreRig.h"

namespace control::test {
namespace {

const std::string Ready = "READY TO UPGRADE                        ";
const std::string Offline = "GOING OFFLINEADE                        ";

struct TMoveRow {
    const char* Name;
    std::function<void(TCoreRig&)> Before;  // to the stage under test
    std::function<TLines(TCoreRig&)> Event;
    TStage After;
    TLines Actions;
};

void PrintTo(const TMoveRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

auto Key(TEventKind Kind)
{
    return [Kind](TCoreRig& R) { return R.Feed(Kind); };
}
auto Answer(uint8_t Status)
{
    return [Status](TCoreRig& R) {
        R.Wait(20ms);
        return R.Response(Status);
    };
}
auto Text(const std::string& Reply)
{
    return [Reply](TCoreRig& R) {
        R.Wait(50ms);
        return R.Reply(Reply);
    };
}
auto TicksOf(int Count)
{
    return [Count](TCoreRig& R) { return R.Ticks(Count); };
}
auto DeadlineCome()
{
    return [](TCoreRig& R) { return R.Deadline(); };
}
auto Nothing()
{
    return [](TCoreRig&) {};
}
auto Via(void (TCoreRig::*To)())
{
    return [To](TCoreRig& R) { (R.*To)(); };
}

const TLines PollOut{"empty", "req 1", "text 2 Poll"};
const TLines EraseOut{"empty", "req 2", "text 2 Erase Flash"};
const TLines LookForBootLoader{"mode 1", "empty", "text 1 Looking for the boot loader", "empty", "req 1",
                               "text 2 Poll"};
const TLines LookForDevice{"mode 0", "empty", "cmd 246", "text 1 Looking for the device"};
// The last turn's two Polls after the first, and the end of a confirmation
// that found nobody (ToCommandMode: the line goes back to 4800 first).
TLines LastPollsThenNotConfirmed(bool ToCommandMode)
{
    TLines Lines{"req 1", "text 2 Poll", "req 1", "text 2 Poll"};
    if (ToCommandMode)
        Lines.insert(Lines.end(), {"mode 0", "empty"});
    Lines.insert(Lines.end(), {"text 1 No answer after Start Application: the device could not be confirmed",
                               "start 1", "box 1 System Program Fail"});
    return Lines;
}
// Turns From to the last pass unanswered, up to the last turn's Polls.
void SilentTurnsFrom(TCoreRig& R, int From)
{
    for (int Turn = From; Turn < kConfirmRounds; ++Turn)
        R.Wait(AppAsked + LoaderAsked);
    R.Wait(AppAsked);
}
// The first turn's Polls: Count of them answered.
void FirstTurnAnswers(TCoreRig& R, int Count)
{
    R.ToConfirming();
    R.Wait(AppAsked);
    for (int I = 0; I < Count; ++I) {
        R.Wait(20ms);
        R.Response(0);
    }
}

TLines Join(std::initializer_list<TLines> Parts)
{
    TLines All;
    for (const TLines& P : Parts)
        All.insert(All.end(), P.begin(), P.end());
    return All;
}

const TLines Programmed{"text 1 Programmed OK", "progress 0", "start 1", "box 0 System Programmed OK"};
// Confirming, and the application's first answer to FW ID.
auto FwIdAnswered(const std::string& Reply)
{
    return [Reply](TCoreRig& R) {
        R.ToConfirming();
        Text(Reply)(R);
    };
}

// Program block N answered, then M more.
auto AllBlocksAnswered()
{
    return [](TCoreRig& R) {
        for (int Block = 0; Block < 39; ++Block) {
            R.Wait(20ms);
            R.Response(0);
        }
    };
}

const TMoveRow Rows[] = {
    // Idle
    {"IdleStart", Nothing(), Key(TEventKind::Start), TStage::BootSent, {"cmd 246"}},
    {"IdleTick", Nothing(), TicksOf(5), TStage::Idle, {}},
    {"IdleReady", Nothing(), Text("READY TO UPGRADE"), TStage::UpgradeDue, {"reply 1 " + Ready}},
    {"IdleOffline", Nothing(), Text("GOING OFFLINE"), TStage::Polling,
     {"mode 1", "empty", "text 1 Status: Data", "reply 1 GOING OFFLINE                           ", "start 0"}},
    {"IdleStatusReply", Nothing(), Text("BT_STATUS_RESP"), TStage::Idle, {"start 1"}},
    {"IdleLineLost", Nothing(), Key(TEventKind::LineLost), TStage::Idle, {}},
    // BootSent
    {"BootReady", Via(&TCoreRig::ToBootSent), Text("READY TO UPGRADE"), TStage::UpgradeDue, {"reply 1 " + Ready}},
    {"BootTwoTicks", Via(&TCoreRig::ToBootSent), TicksOf(2), TStage::BootSent, {}},
    {"BootUnanswered", Via(&TCoreRig::ToBootSent), TicksOf(4), TStage::SearchPolling, LookForBootLoader},
    {"BootGarbledReply",
     [](TCoreRig& R) {
         R.ToBootSent();
         R.Garbled();
     },
     TicksOf(4), TStage::BootSent, {"cmd 246", "text 1 Looking for the device"}},
    {"BootF8", Via(&TCoreRig::ToBootSent), Key(TEventKind::BootSequence), TStage::BootSent, {"cmd 246"}},
    // UpgradeDue
    {"DueTwoTicks", Via(&TCoreRig::ToUpgradeDue), TicksOf(2), TStage::UpgradeDue, {}},
    {"DueThirdTick", Via(&TCoreRig::ToUpgradeDue), TicksOf(3), TStage::UpgradeSent, {"cmd 105", "empty"}},
    // UpgradeSent
    {"SentResends", Via(&TCoreRig::ToUpgradeSent), TicksOf(4), TStage::UpgradeSent, {"cmd 105", "cmd 105"}},
    {"SentGivesUp", Via(&TCoreRig::ToUpgradeSent), TicksOf(6), TStage::Polling,
     {"cmd 105", "cmd 105", "mode 1", "empty"}},
    {"SentOffline", Via(&TCoreRig::ToUpgradeSent), Text("GOING OFFLINE"), TStage::Polling,
     {"mode 1", "empty", "text 1 Status: Data", "reply 1 " + Offline, "start 0"}},
    // Polling
    {"PollingSecondTick", Via(&TCoreRig::ToPolling), TicksOf(2), TStage::Polling, PollOut},
    {"PollingAnswered", Via(&TCoreRig::ToPollSent), Answer(1), TStage::EraseSent, EraseOut},
    {"PollingAnsweredWithOneMorePending",
     [](TCoreRig& R) {
         R.ToPollSent();
         R.Ticks(2);
     },
     Answer(0), TStage::EraseDue, {}},
    // A boot loader may take many seconds to start: Polls until 45 s after
    // START (20 of them here), then the upgrade ends in the tool's words.
    // The Polls after "GOING OFFLINE" go on every second tick for 14 s; then
    // a boot command looks for the application at 4800 (back in it after a
    // reset, or never gone); unanswered, the Polls take up again.
    {"PollingLooksForTheApplication", Via(&TCoreRig::ToPolling), TicksOf(14), TStage::BootSent, [] {
         TLines L;
         for (int I = 0; I < 6; ++I)
             L.insert(L.end(), PollOut.begin(), PollOut.end());
         return Join({L, LookForDevice});
     }()},
    {"PollingLookUnanswered",
     [](TCoreRig& R) {
         R.ToPolling();
         R.Ticks(14);
     },
     TicksOf(4), TStage::Polling, LookForBootLoader},
    {"PollingLookAnswered",
     [](TCoreRig& R) {
         R.ToPolling();
         R.Ticks(14);
     },
     Text("READY TO UPGRADE"), TStage::UpgradeDue, {"reply 1 " + Ready}},
    // The search's bound ends it, at 38400 where the device said it went.
    // The look's return Polls at once, then on every second tick.
    {"PollingPatience", Via(&TCoreRig::ToPolling), TicksOf(42), TStage::Stopped, [] {
         auto Polls = [](int Count) {
             TLines L;
             for (int I = 0; I < Count; ++I)
                 L.insert(L.end(), PollOut.begin(), PollOut.end());
             return L;
         };
         const TLines Back{"mode 1", "empty", "text 1 Looking for the boot loader"};
         return Join({Polls(6), LookForDevice, Back, Polls(7), LookForDevice, Back, Polls(3),
                      {"text 1 The device said GOING OFFLINE but its boot loader did not answer", "start 1"}});
     }()},
    // In data mode a boot command would be garbage to the boot loader: F8
    // asks it with a Poll, at once.
    {"PollingF8", Via(&TCoreRig::ToPolling), Key(TEventKind::BootSequence), TStage::Polling, PollOut},
    // SearchPolling
    {"SearchAnswered", Via(&TCoreRig::ToSearchPolling), Answer(0), TStage::EraseSent, EraseOut},
    {"SearchGivesUpOnTheBootLoader", Via(&TCoreRig::ToSearchPolling), TicksOf(6), TStage::BootSent,
     Join({PollOut, PollOut, LookForDevice})},
    {"SearchF8", Via(&TCoreRig::ToSearchPolling), Key(TEventKind::BootSequence), TStage::BootSent,
     {"mode 0", "empty", "cmd 246"}},
    {"SearchStart", Via(&TCoreRig::ToSearchPolling), Key(TEventKind::Start), TStage::BootSent,
     {"mode 0", "empty", "cmd 246"}},
    {"SearchEnds",
     [](TCoreRig& R) {
         R.ToSearchPolling();
         R.Ticks(6 + 4 + 6 + 4);  // two more rounds
     },
     TicksOf(6), TStage::Stopped,
     Join({PollOut, PollOut, {"mode 0", "empty", "text 1 No answer from the device", "start 1"}})},
    // EraseDue
    {"EraseDueDeadline",
     [](TCoreRig& R) {
         R.ToPollSent();
         R.Ticks(2);
         R.Wait(20ms);
         R.Response(0);
     },
     DeadlineCome(), TStage::Polling, PollOut},
    {"EraseDueLateAnswer",
     [](TCoreRig& R) {
         R.ToPollSent();
         R.Ticks(2);
         R.Wait(20ms);
         R.Response(0);
     },
     Answer(0), TStage::EraseSent, EraseOut},
    // EraseSent
    {"EraseOk", Via(&TCoreRig::ToEraseSent), Answer(0), TStage::Programming,
     {"text 1  Flash erase OK", "block 0", "text 2 Program"}},
    {"EraseRefused", Via(&TCoreRig::ToEraseSent), Answer(1), TStage::Stopped, {"text 1 Send Data Fail"}},
    {"EraseUnknownStatus", Via(&TCoreRig::ToEraseSent), Answer(253), TStage::Stopped,
     {"text 1 Erase Flash answered with status 253", "start 1",
      "box 1 Erase Flash answered with status 253: press START to program the device again"}},
    {"EraseUnanswered", Via(&TCoreRig::ToEraseSent), DeadlineCome(), TStage::Stopped,
     {"text 1 No answer to Erase Flash", "start 1",
      "box 1 No answer to Erase Flash: press START to program the device again"}},
    {"EraseF8", Via(&TCoreRig::ToEraseSent), Key(TEventKind::BootSequence), TStage::SearchPolling, PollOut},
    {"EraseTick", Via(&TCoreRig::ToEraseSent), TicksOf(3), TStage::EraseSent, {}},
    // Programming
    {"BlockOk", Via(&TCoreRig::ToProgramming), Answer(0), TStage::Programming,
     {"progress 2", "block 1024", "text 2 Program"}},
    {"LastBlockOk",
     [](TCoreRig& R) {
         R.ToProgramming();
         AllBlocksAnswered()(R);
     },
     Answer(0), TStage::StartSent,
     {"progress 100", "req 4", "text 2 Start Application", "text 1 Wait for CRC Check...."}},
    {"BlockRefused", Via(&TCoreRig::ToProgramming), Answer(1), TStage::Stopped, {"text 1 Verify error"}},
    {"BlockCommandError", Via(&TCoreRig::ToProgramming), Answer(253), TStage::Stopped, {"text 1 Command 3 Error"}},
    {"BlockUnknownStatus", Via(&TCoreRig::ToProgramming), Answer(2), TStage::Stopped,
     {"text 1 Program answered with status 2", "start 1",
      "box 1 Program answered with status 2: press START to program the device again"}},
    {"BlockUnanswered", Via(&TCoreRig::ToProgramming), DeadlineCome(), TStage::Stopped,
     {"text 1 No answer to Program block 1 of 40", "start 1",
      "box 1 No answer to Program block 1 of 40: press START to program the device again"}},
    {"BlockLineLost", Via(&TCoreRig::ToProgramming), Key(TEventKind::LineLost), TStage::LineDown,
     {"text 1 The line was lost; waiting for the device"}},
    {"BlockPortDialog", Via(&TCoreRig::ToProgramming), Key(TEventKind::PortDialog), TStage::LineDown,
     {"text 1 Waiting for the serial port"}},
    // StartSent
    {"StartAppOk", Via(&TCoreRig::ToStartSent), Answer(0), TStage::Confirming,
     {"mode 0", "empty", "cmd 3", "text 1 Confirming the new firmware"}},
    {"StartAppRefused", Via(&TCoreRig::ToStartSent), Answer(1), TStage::Stopped,
     {"text 1 Program Fail", "box 1 System Program Fail"}},
    {"StartAppCommandError", Via(&TCoreRig::ToStartSent), Answer(253), TStage::Stopped,
     {"text 1 Command 4 Error", "box 1 System Program Fail"}},
    {"StartAppUnknownStatus", Via(&TCoreRig::ToStartSent), Answer(7), TStage::Stopped,
     {"box 1 System Program Fail"}},
    // No answer within the bound: the device is asked whether it runs its
    // application, as after an answer.
    {"StartAppUnanswered", Via(&TCoreRig::ToStartSent), DeadlineCome(), TStage::Confirming,
     {"mode 0", "empty", "cmd 3", "text 1 Confirming the new firmware"}},
    {"StartAppF8", Via(&TCoreRig::ToStartSent), Key(TEventKind::BootSequence), TStage::StartSent, {}},
    {"StartAppStart", Via(&TCoreRig::ToStartSent), Key(TEventKind::Start), TStage::StartSent, {}},
    {"StartAppLineLost", Via(&TCoreRig::ToStartSent), Key(TEventKind::LineLost), TStage::Stopped,
     {"text 1 The line was lost before the device confirmed the new firmware", "start 1",
      "box 1 System Program Fail"}},
    {"StartAppPortDialog", Via(&TCoreRig::ToStartSent), Key(TEventKind::PortDialog), TStage::LineDown,
     {"text 1 Waiting for the serial port"}},
    {"StartAppPortBack",
     [](TCoreRig& R) {
         R.ToStartSent();
         R.Feed(TEventKind::PortDialog);
     },
     Key(TEventKind::LineBack), TStage::Confirming,
     {"mode 0", "empty", "cmd 3", "text 1 Confirming the new firmware"}},
    // Confirming
    // One answer to FW ID could be a stray text or a damaged one whose sum
    // still holds: the application is asked again at once, and the next
    // answer must say the same.
    {"ConfirmReply", Via(&TCoreRig::ToConfirming), Text("FW 2.07"), TStage::Confirming, {"cmd 3"}},
    {"ConfirmSecondReplyAgrees", FwIdAnswered("FW 2.07"), Text("FW 2.07"), TStage::Idle, Programmed},
    // A damaged reply whose sum is good ("GOING OFFLJNE") is no answer
    // alone, and the application's own answers that follow confirm.
    {"ConfirmDamagedReplyWithAGoodSum", Via(&TCoreRig::ToConfirming), Text("GOING OFFLJNE"), TStage::Confirming,
     {"cmd 3"}},
    {"ConfirmSecondReplyDisagrees", FwIdAnswered("GOING OFFLJNE"), Text("FW 2.07"), TStage::Confirming, {"cmd 3"}},
    {"ConfirmThirdReplyAgreesWithTheSecond",
     [](TCoreRig& R) {
         FwIdAnswered("GOING OFFLJNE")(R);
         Text("FW 2.07")(R);
     },
     Text("FW 2.07"), TStage::Idle, Programmed},
    // The protocol's steps and the texts the application sends on its own
    // answer no FW ID, and do not come between two answers that agree.
    {"ConfirmStatusFramePaired", Via(&TCoreRig::ToConfirming), Text("NUM_PAIRED_DEV_RESP"), TStage::Confirming, {}},
    {"ConfirmStatusFrameBtStatus", Via(&TCoreRig::ToConfirming), Text("BT_STATUS_RESP"), TStage::Confirming, {}},
    {"ConfirmReadyToUpgrade", Via(&TCoreRig::ToConfirming), Text("READY TO UPGRADE"), TStage::Confirming, {}},
    {"ConfirmGoingOffline", Via(&TCoreRig::ToConfirming), Text("GOING OFFLINE"), TStage::Confirming, {}},
    {"ConfirmTwiceTheSameStatusFrame",
     [](TCoreRig& R) {
         R.ToConfirming();
         Text("BT_STATUS_RESP")(R);
     },
     Text("BT_STATUS_RESP"), TStage::Confirming, {}},
    {"ConfirmStatusFrameBetweenTwoAnswers",
     [](TCoreRig& R) {
         FwIdAnswered("FW 2.07")(R);
         Text("NUM_PAIRED_DEV_RESP")(R);
     },
     Text("FW 2.07"), TStage::Idle, Programmed},
    {"ConfirmGarbledBetweenTwoAnswers",
     [](TCoreRig& R) {
         FwIdAnswered("FW 2.07")(R);
         R.Wait(50ms);
         R.Garbled();
     },
     Text("FW 2.07"), TStage::Idle, Programmed},
    // The turn's last FW ID answered: its text is kept, no FW ID beyond the
    // turn's ten, and an answer that agrees before the turn ends confirms.
    {"ConfirmAnswerToTheLastFwId",
     [](TCoreRig& R) {
         R.ToConfirming();
         R.Wait(AppAsked - kFwIdResend + 10ms);
     },
     Text("FW 2.07"), TStage::Confirming, {}},
    {"ConfirmLateAnswerAgreesWithTheLast",
     [](TCoreRig& R) {
         R.ToConfirming();
         R.Wait(AppAsked - kFwIdResend + 10ms);
         Text("FW 2.07")(R);
     },
     Text("FW 2.07"), TStage::Idle, Programmed},
    // An answer of an earlier turn does not count in the next.
    {"ConfirmAnswerOfAnEarlierTurnForgotten",
     [](TCoreRig& R) {
         R.ToConfirming();
         R.Wait(AppAsked - kFwIdResend + 10ms);
         Text("FW 2.07")(R);
         R.Wait(kFwIdResend);
         R.Wait(LoaderAsked);
         ASSERT_EQ(R.Stage(), TStage::Confirming);
     },
     Text("FW 2.07"), TStage::Confirming, {"cmd 3"}},
    {"ConfirmResend", Via(&TCoreRig::ToConfirming), DeadlineCome(), TStage::Confirming, {"cmd 3"}},
    {"ConfirmNoApplication", Via(&TCoreRig::ToConfirming), [](TCoreRig& R) { return R.Wait(AppAsked); },
     TStage::ConfirmPolling, [] {
         TLines L(kFwIdSends - 1, "cmd 3");
         return Join({L, {"mode 1", "empty", "req 1", "text 2 Poll"}});
     }()},
    {"ConfirmF8", Via(&TCoreRig::ToConfirming), Key(TEventKind::BootSequence), TStage::Confirming, {}},
    {"ConfirmTicks", Via(&TCoreRig::ToConfirming), Key(TEventKind::Tick), TStage::Confirming, {}},
    {"ConfirmLineLost", Via(&TCoreRig::ToConfirming), Key(TEventKind::LineLost), TStage::Stopped,
     {"text 1 The line was lost before the device confirmed the new firmware", "start 1",
      "box 1 System Program Fail"}},
    // ConfirmPolling
    {"BootLoaderFirstAnswer",
     [](TCoreRig& R) {
         R.ToConfirming();
         R.Wait(AppAsked);
     },
     Answer(0), TStage::ConfirmPolling, {"req 1", "text 2 Poll"}},
    {"BootLoaderAnswersTwice",
     [](TCoreRig& R) {
         R.ToConfirming();
         R.Wait(AppAsked);
         R.Wait(20ms);
         R.Response(0);
     },
     Answer(0), TStage::Confirming, {"mode 0", "empty", "cmd 3"}},
    // Late answers of the transfer do not outlast the turns: the boot loader
    // answering in the last one kept the device.
    {"BootLoaderStillThere",
     [](TCoreRig& R) {
         R.ToConfirming();
         for (int Turn = 1; Turn < kConfirmRounds; ++Turn) {
             R.Wait(AppAsked);
             R.Wait(20ms);
             R.Response(0);
             R.Wait(20ms);
             R.Response(0);
         }
         R.Wait(AppAsked);
         R.Wait(20ms);
         R.Response(0);
     },
     Answer(0), TStage::Stopped,
     {"text 1 The device stayed in its boot loader", "start 1", "box 1 System Program Fail"}},
    {"OneAnswerThenSilence",
     [](TCoreRig& R) {
         R.ToConfirming();
         R.Wait(AppAsked);
         R.Wait(20ms);
         R.Response(0);
     },
     DeadlineCome(), TStage::Confirming, {"mode 0", "empty", "cmd 3"}},
    {"NobodyAnswers",
     [](TCoreRig& R) {
         R.ToConfirming();
         R.Wait(AppAsked);
     },
     [](TCoreRig& R) { return R.Wait(LoaderAsked); }, TStage::Confirming,
     {"req 1", "text 2 Poll", "req 1", "text 2 Poll", "mode 0", "empty", "cmd 3"}},
    // Neither answers in any turn: no success, and the line where the
    // device was last heard (the boot loader handing over: 4800).
    {"NobodyAnswersAtAll",
     [](TCoreRig& R) {
         R.ToConfirming();
         SilentTurnsFrom(R, 1);
     },
     [](TCoreRig& R) { return R.Wait(LoaderAsked); }, TStage::Stopped, LastPollsThenNotConfirmed(true)},
    // A boot loader heard in the first turn (Start Application's late
    // answer), then no Poll of the last turn answered: it has handed over,
    // and the line ends at 4800 where the application listens.
    {"AnswerInTheFirstTurnThenSilence",
     [](TCoreRig& R) {
         FirstTurnAnswers(R, 1);
         R.Deadline();
         SilentTurnsFrom(R, 2);
     },
     [](TCoreRig& R) { return R.Wait(LoaderAsked); }, TStage::Stopped, LastPollsThenNotConfirmed(true)},
    // Both Polls of the first turn answered, then silence: the boot loader
    // was there, and the line stays at 38400.
    {"BothPollsOfATurnThenSilence",
     [](TCoreRig& R) {
         FirstTurnAnswers(R, 2);
         SilentTurnsFrom(R, 2);
     },
     [](TCoreRig& R) { return R.Wait(LoaderAsked); }, TStage::Stopped, LastPollsThenNotConfirmed(false)},
    // The boot loader answered both Polls of the first turn, then the
    // application answered FW ID once in the next turn, and nothing more:
    // the device was last heard at 4800, and the line ends there.
    {"BothPollsThenOneFwIdAnswerThenSilence",
     [](TCoreRig& R) {
         FirstTurnAnswers(R, 2);
         R.Wait(100ms);
         R.Reply("FW 2.07");
         R.Wait(AppAsked - 100ms + LoaderAsked);
         SilentTurnsFrom(R, 3);
     },
     [](TCoreRig& R) { return R.Wait(LoaderAsked); }, TStage::Stopped, LastPollsThenNotConfirmed(true)},
    // LineDown
    {"BackInDataMode",
     [](TCoreRig& R) {
         R.ToProgramming();
         R.Feed(TEventKind::LineLost);
     },
     Key(TEventKind::LineBack), TStage::SearchPolling, LookForBootLoader},
    {"BackInCommandMode",
     [](TCoreRig& R) {
         R.ToUpgradeSent();
         R.Feed(TEventKind::LineLost);
     },
     Key(TEventKind::LineBack), TStage::BootSent, {"mode 0", "empty", "cmd 246"}},
    {"NeverBack",
     [](TCoreRig& R) {
         R.ToProgramming();
         R.Feed(TEventKind::LineLost);
     },
     DeadlineCome(), TStage::Stopped,
     {"text 1 The device was lost", "start 1", "box 1 The device was lost: connect it and press START"}},
    {"LineDownTicks",
     [](TCoreRig& R) {
         R.ToProgramming();
         R.Feed(TEventKind::LineLost);
     },
     TicksOf(5), TStage::LineDown, {}},
    // Stopped
    {"RefusedThenF8",
     [](TCoreRig& R) {
         R.ToProgramming();
         R.Wait(20ms);
         R.Response(1);
     },
     Key(TEventKind::BootSequence), TStage::SearchPolling, PollOut},
    {"RefusedThenTicks",
     [](TCoreRig& R) {
         R.ToProgramming();
         R.Wait(20ms);
         R.Response(1);
     },
     TicksOf(6), TStage::Stopped, {}},
};

class CoreMoves : public ::testing::TestWithParam<TMoveRow> {};

TEST_P(CoreMoves, StageAndActions)
{
    const TMoveRow& Row = GetParam();
    TCoreRig R;
    Row.Before(R);
    ASSERT_FALSE(HasFatalFailure());
    const TLines Got = Row.Event(R);
    EXPECT_EQ(Got, Row.Actions);
    EXPECT_EQ(R.Stage(), Row.After) << StageName(R.Stage());
}

INSTANTIATE_TEST_SUITE_P(Table, CoreMoves, ::testing::ValuesIn(Rows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace control::test
