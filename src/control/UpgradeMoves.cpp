/*
 * Holds the upgrade's moves as one constant array and finds the rows for a stage and a cue without
 * searching it. The array is grouped by stage and then by cue; on first use a single pass records
 * where each group begins and ends, and lookups then return a view into the array itself. Within a
 * group the order of rows carries meaning, because the first guard that holds decides, and each
 * group closes with an Always or a CannotHappen row so that a reader of the rows does not run off
 * its end. Regrouping or splitting rows therefore changes behaviour or makes the index refuse the
 * table.
 */
#include "control/UpgradeMoves.h"

#include <array>
#include <stdexcept>

#include "control/UpgradeCore.h"

namespace control {

namespace {

using enum TStage;
using C = TCue;
using G = TGuard;
using E = TEffect;

// Used by Idle and Stopped, the two stages in which no upgrade is under way. Their Deadline cells
// are marked CannotHappen instead of ignored, so a move that enters either stage must leave no
// deadline running. Each other stage has a real move for Deadline, which keeps an upgrade from
// waiting there without a bound.
constexpr const char* kNoDeadline = "the core asks for no deadline here";
// Given for PortDialog and LineLost in LineDown: a second loss changes nothing, and the stage
// keeps waiting for LineBack or its deadline. StartSent, Confirming and ConfirmPolling come to
// LineDown only through PortDialog, because a LineLost there goes to Stopped with
// LostBeforeConfirmed. That is why LineDown still has a LineBack row that returns to Confirming.
constexpr const char* kNoLine = "the line is already down";
// Rules out the Reply cue in the stages that talk to the boot loader: Polling, SearchPolling,
// EraseDue, EraseSent, Programming, StartSent and ConfirmPolling. A move into one of them has to
// leave the link in data mode, or a frame would arrive as the cue that its row declares
// impossible.
constexpr const char* kDataMode = "in data mode every frame is cut as a response";
// The counterpart for the Response cue in Idle, BootSent, UpgradeDue, UpgradeSent and Confirming,
// so a move into one of these has to leave the link in command mode. LineDown and Stopped use
// neither reason: they can be entered from both modes, and so they carry ordinary rows for Reply
// and for Response.
constexpr const char* kCommandMode = "in command mode every frame is cut as a text reply";
// Marks PortDialog, Tick, LineLost and LineBack in Idle and Stopped as ignored. These events do
// still arrive there, which is why the rows are guarded by Always and not by CannotHappen. A lost
// line thus leaves Stopped as it is instead of starting the wait of LineDown.
constexpr const char* kNotRunning = "no upgrade runs";
// Holds back StartOrF8 and SendProgram in StartSent, Confirming and ConfirmPolling. By then the
// last block has been accepted and Start Application has been sent, so a new boot command or erase
// would cut across the check of the new firmware. In the other stages the same keys begin again at
// once, even in the middle of Programming. SwitchStatus is not held back and leaves these three
// stages too.
constexpr const char* kDeviceDecides = "the device's answer decides: nothing is started behind it";

// clang-format off
constexpr TMoveRow kRows[] = {
    // Idle: command mode, nothing outstanding
    {Idle, C::StartOrF8, G::BootLoaderHeardLast, SearchPolling, E::PollAtOnce},
    {Idle, C::StartOrF8, G::Always, BootSent, E::BootCommand},
    {Idle, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {Idle, C::SwitchStatus, G::InCommandMode, Polling, E::ToDataMode},
    {Idle, C::SwitchStatus, G::Always, Idle, E::ToCommandMode},
    {Idle, C::PortDialog, G::Always, Idle, E::None, kNotRunning},
    {Idle, C::Tick, G::Always, Idle, E::None, kNotRunning},
    {Idle, C::Deadline, G::CannotHappen, Idle, E::None, kNoDeadline},
    {Idle, C::Reply, G::SaysGoingOffline, Polling, E::GoOffline},
    {Idle, C::Reply, G::SaysReadyToUpgrade, UpgradeDue, E::ReadyToUpgrade},
    {Idle, C::Reply, G::SaysStatusReply, Idle, E::EnableStart},
    {Idle, C::Reply, G::Always, Idle, E::None, "no keyword"},
    {Idle, C::Response, G::CannotHappen, Idle, E::None, kCommandMode},
    {Idle, C::LineLost, G::Always, Idle, E::None, kNotRunning},
    {Idle, C::LineBack, G::Always, Idle, E::None, kNotRunning},

    // BootSent: the boot command written, waiting for "READY TO UPGRADE"
    {BootSent, C::StartOrF8, G::Always, BootSent, E::BootCommand},
    {BootSent, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {BootSent, C::SwitchStatus, G::Always, Polling, E::ToDataMode},
    {BootSent, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {BootSent, C::Tick, G::ReplyWaitRunning, BootSent, E::None, "the reply may still come"},
    {BootSent, C::Tick, G::NothingHeardSinceLookFromPolls, Polling, E::LookForBootLoader},
    {BootSent, C::Tick, G::NothingHeardSinceBoot, SearchPolling, E::LookForBootLoader},
    {BootSent, C::Tick, G::RoundsLeft, BootSent, E::BootCommandAgain},
    {BootSent, C::Tick, G::Always, Stopped, E::EndSearch},
    {BootSent, C::Deadline, G::Always, Stopped, E::EndSearch},
    {BootSent, C::Reply, G::SaysGoingOffline, Polling, E::GoOffline},
    {BootSent, C::Reply, G::SaysReadyToUpgrade, UpgradeDue, E::ReadyToUpgrade},
    {BootSent, C::Reply, G::SaysStatusReply, BootSent, E::EnableStart},
    {BootSent, C::Reply, G::Always, BootSent, E::None, "garbled or no keyword: the application listens"},
    {BootSent, C::Response, G::CannotHappen, BootSent, E::None, kCommandMode},
    {BootSent, C::LineLost, G::Always, LineDown, E::WaitForLine},
    {BootSent, C::LineBack, G::Always, BootSent, E::None, "the line was not lost"},

    // UpgradeDue: the upgrade command goes on the third tick
    {UpgradeDue, C::StartOrF8, G::Always, BootSent, E::BootCommand},
    {UpgradeDue, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {UpgradeDue, C::SwitchStatus, G::Always, Polling, E::ToDataMode},
    {UpgradeDue, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {UpgradeDue, C::Tick, G::DelayLeft, UpgradeDue, E::CountDown},
    {UpgradeDue, C::Tick, G::Always, UpgradeSent, E::UpgradeCommand},
    {UpgradeDue, C::Deadline, G::Always, Stopped, E::EndSearch},
    {UpgradeDue, C::Reply, G::SaysGoingOffline, Polling, E::GoOffline},
    {UpgradeDue, C::Reply, G::SaysReadyToUpgrade, UpgradeDue, E::ReadyToUpgrade},
    {UpgradeDue, C::Reply, G::SaysStatusReply, UpgradeDue, E::EnableStart},
    {UpgradeDue, C::Reply, G::Always, UpgradeDue, E::None, "no keyword"},
    {UpgradeDue, C::Response, G::CannotHappen, UpgradeDue, E::None, kCommandMode},
    {UpgradeDue, C::LineLost, G::Always, LineDown, E::WaitForLine},
    {UpgradeDue, C::LineBack, G::Always, UpgradeDue, E::None, "the line was not lost"},

    // UpgradeSent: the upgrade command outstanding
    {UpgradeSent, C::StartOrF8, G::Always, BootSent, E::BootCommand},
    {UpgradeSent, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {UpgradeSent, C::SwitchStatus, G::Always, Polling, E::ToDataMode},
    {UpgradeSent, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {UpgradeSent, C::Tick, G::NotSecondTick, UpgradeSent, E::None, "every second tick"},
    {UpgradeSent, C::Tick, G::ResendsLeft, UpgradeSent, E::UpgradeCommandAgain},
    {UpgradeSent, C::Tick, G::Always, Polling, E::GiveUpUpgradeCommand},
    {UpgradeSent, C::Deadline, G::Always, Stopped, E::EndSearch},
    {UpgradeSent, C::Reply, G::SaysGoingOffline, Polling, E::GoOffline},
    {UpgradeSent, C::Reply, G::SaysReadyToUpgrade, UpgradeDue, E::ReadyToUpgrade},
    {UpgradeSent, C::Reply, G::SaysStatusReply, UpgradeSent, E::EnableStart},
    {UpgradeSent, C::Reply, G::Always, UpgradeSent, E::None, "no keyword"},
    {UpgradeSent, C::Response, G::CannotHappen, UpgradeSent, E::None, kCommandMode},
    {UpgradeSent, C::LineLost, G::Always, LineDown, E::WaitForLine},
    {UpgradeSent, C::LineBack, G::Always, UpgradeSent, E::None, "the line was not lost"},

    // Polling: data mode after "GOING OFFLINE" or the give-up
    {Polling, C::StartOrF8, G::Always, Polling, E::PollAtOnce},
    {Polling, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {Polling, C::SwitchStatus, G::Always, Idle, E::ToCommandMode},
    {Polling, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {Polling, C::Tick, G::NotSecondTick, Polling, E::None, "every second tick"},
    {Polling, C::Tick, G::PatientPollsDue, Polling, E::Poll},
    {Polling, C::Tick, G::Always, BootSent, E::LookForApplication},
    {Polling, C::Deadline, G::Always, Stopped, E::EndSearch},
    {Polling, C::Reply, G::CannotHappen, Polling, E::None, kDataMode},
    {Polling, C::Response, G::NotItsAnswer, Polling, E::None, "not the answer to a Poll"},
    {Polling, C::Response, G::NothingElsePending, EraseSent, E::EraseAfterPoll},
    {Polling, C::Response, G::Always, EraseDue, E::HoldErase},
    {Polling, C::LineLost, G::Always, LineDown, E::WaitForLine},
    {Polling, C::LineBack, G::Always, Polling, E::None, "the line was not lost"},

    // SearchPolling: looking for the boot loader, a few Polls
    {SearchPolling, C::StartOrF8, G::BootLoaderHeardLast, SearchPolling, E::PollAtOnce},
    {SearchPolling, C::StartOrF8, G::Always, BootSent, E::BootCommand},
    {SearchPolling, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {SearchPolling, C::SwitchStatus, G::Always, Idle, E::ToCommandMode},
    {SearchPolling, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {SearchPolling, C::Tick, G::NotSecondTick, SearchPolling, E::None, "every second tick"},
    {SearchPolling, C::Tick, G::RoundPollsDue, SearchPolling, E::Poll},
    {SearchPolling, C::Tick, G::RoundsLeft, BootSent, E::LookForDevice},
    {SearchPolling, C::Tick, G::Always, Stopped, E::EndSearch},
    {SearchPolling, C::Deadline, G::Always, Stopped, E::EndSearch},
    {SearchPolling, C::Reply, G::CannotHappen, SearchPolling, E::None, kDataMode},
    {SearchPolling, C::Response, G::NotItsAnswer, SearchPolling, E::None, "not the answer to a Poll"},
    {SearchPolling, C::Response, G::NothingElsePending, EraseSent, E::EraseAfterPoll},
    {SearchPolling, C::Response, G::Always, EraseDue, E::HoldErase},
    {SearchPolling, C::LineLost, G::Always, LineDown, E::WaitForLine},
    {SearchPolling, C::LineBack, G::Always, SearchPolling, E::None, "the line was not lost"},

    // EraseDue: a Poll answered, earlier Polls pending
    {EraseDue, C::StartOrF8, G::BootLoaderHeardLast, SearchPolling, E::PollAtOnce},
    {EraseDue, C::StartOrF8, G::Always, BootSent, E::BootCommand},
    {EraseDue, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {EraseDue, C::SwitchStatus, G::Always, Idle, E::ToCommandMode},
    {EraseDue, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {EraseDue, C::Tick, G::Always, EraseDue, E::None, "the quiet window is a deadline"},
    {EraseDue, C::Deadline, G::FromPatientPolls, Polling, E::FreshPoll},
    {EraseDue, C::Deadline, G::Always, SearchPolling, E::FreshPoll},
    {EraseDue, C::Reply, G::CannotHappen, EraseDue, E::None, kDataMode},
    {EraseDue, C::Response, G::NotItsAnswer, EraseDue, E::None, "answers no request"},
    {EraseDue, C::Response, G::NothingElsePending, EraseSent, E::Erase},
    {EraseDue, C::Response, G::Always, EraseDue, E::WidenQuietWindow},
    {EraseDue, C::LineLost, G::Always, LineDown, E::WaitForLine},
    {EraseDue, C::LineBack, G::Always, EraseDue, E::None, "the line was not lost"},

    // EraseSent: Erase Flash outstanding
    {EraseSent, C::StartOrF8, G::BootLoaderHeardLast, SearchPolling, E::PollAtOnce},
    {EraseSent, C::StartOrF8, G::Always, BootSent, E::BootCommand},
    {EraseSent, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {EraseSent, C::SwitchStatus, G::Always, Idle, E::ToCommandMode},
    {EraseSent, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {EraseSent, C::Tick, G::Always, EraseSent, E::None, "the answer bound is a deadline"},
    {EraseSent, C::Deadline, G::Always, Stopped, E::NoEraseAnswer},
    {EraseSent, C::Reply, G::CannotHappen, EraseSent, E::None, kDataMode},
    {EraseSent, C::Response, G::NotItsAnswer, EraseSent, E::None, "not the answer to Erase Flash"},
    {EraseSent, C::Response, G::Status0, Programming, E::EraseOk},
    {EraseSent, C::Response, G::Status1, Stopped, E::EraseRefused},
    {EraseSent, C::Response, G::Always, Stopped, E::EraseOtherStatus},
    {EraseSent, C::LineLost, G::Always, LineDown, E::WaitForLine},
    {EraseSent, C::LineBack, G::Always, EraseSent, E::None, "the line was not lost"},

    // Programming: a Program block outstanding
    {Programming, C::StartOrF8, G::BootLoaderHeardLast, SearchPolling, E::PollAtOnce},
    {Programming, C::StartOrF8, G::Always, BootSent, E::BootCommand},
    {Programming, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {Programming, C::SwitchStatus, G::Always, Idle, E::ToCommandMode},
    {Programming, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {Programming, C::Tick, G::Always, Programming, E::None, "the answer bound is a deadline"},
    {Programming, C::Deadline, G::Always, Stopped, E::NoBlockAnswer},
    {Programming, C::Reply, G::CannotHappen, Programming, E::None, kDataMode},
    {Programming, C::Response, G::NotItsAnswer, Programming, E::None, "not the answer to a Program block"},
    {Programming, C::Response, G::Status0BlocksLeft, Programming, E::BlockOkNext},
    {Programming, C::Response, G::Status0, StartSent, E::BlockOkStartApplication},
    {Programming, C::Response, G::Status1, Stopped, E::VerifyError},
    {Programming, C::Response, G::Status253, Stopped, E::BlockCommandError},
    {Programming, C::Response, G::Always, Stopped, E::BlockOtherStatus},
    {Programming, C::LineLost, G::Always, LineDown, E::WaitForLine},
    {Programming, C::LineBack, G::Always, Programming, E::None, "the line was not lost"},

    // StartSent: Start Application outstanding, the device checks the image
    {StartSent, C::StartOrF8, G::Always, StartSent, E::None, kDeviceDecides},
    {StartSent, C::SendProgram, G::Always, StartSent, E::None, kDeviceDecides},
    {StartSent, C::SwitchStatus, G::Always, Idle, E::ToCommandMode},
    {StartSent, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {StartSent, C::Tick, G::Always, StartSent, E::None, "the answer bound is a deadline"},
    {StartSent, C::Deadline, G::Always, Confirming, E::ConfirmAfterStart},
    {StartSent, C::Reply, G::CannotHappen, StartSent, E::None, kDataMode},
    {StartSent, C::Response, G::NotItsAnswer, StartSent, E::None, "not the answer to Start Application"},
    {StartSent, C::Response, G::Status0, Confirming, E::StartApplicationOk},
    {StartSent, C::Response, G::Status253, Stopped, E::StartCommandError},
    {StartSent, C::Response, G::Status1, Stopped, E::ProgramFail},
    {StartSent, C::Response, G::Always, Stopped, E::StartOtherStatus},
    {StartSent, C::LineLost, G::Always, Stopped, E::LostBeforeConfirmed},
    {StartSent, C::LineBack, G::Always, StartSent, E::None, "the line was not lost"},

    // Confirming: command mode, the application asked (FW ID)
    {Confirming, C::StartOrF8, G::Always, Confirming, E::None, kDeviceDecides},
    {Confirming, C::SendProgram, G::Always, Confirming, E::None, kDeviceDecides},
    {Confirming, C::SwitchStatus, G::Always, Polling, E::ToDataMode},
    {Confirming, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {Confirming, C::Tick, G::Always, Confirming, E::None, "the FW ID commands are paced by deadlines"},
    {Confirming, C::Deadline, G::FwIdsLeft, Confirming, E::FwIdAgain},
    {Confirming, C::Deadline, G::Always, ConfirmPolling, E::AskBootLoader},
    {Confirming, C::Reply, G::SaysProtocolText, Confirming, E::None, "a protocol step or the device's own word: no answer to FW ID"},
    {Confirming, C::Reply, G::AgreesWithFwIdAnswer, Idle, E::Succeed},
    {Confirming, C::Reply, G::FwIdAnswerFwIdsLeft, Confirming, E::FwIdAnswerAskAgain},
    {Confirming, C::Reply, G::GoodTextReply, Confirming, E::KeepFwIdAnswer},
    {Confirming, C::Reply, G::Always, Confirming, E::None, "garbled: not the application's word"},
    {Confirming, C::Response, G::CannotHappen, Confirming, E::None, kCommandMode},
    {Confirming, C::LineLost, G::Always, Stopped, E::LostBeforeConfirmed},
    {Confirming, C::LineBack, G::Always, Confirming, E::None, "the line was not lost"},

    // ConfirmPolling: data mode, is the boot loader still there?
    {ConfirmPolling, C::StartOrF8, G::Always, ConfirmPolling, E::None, kDeviceDecides},
    {ConfirmPolling, C::SendProgram, G::Always, ConfirmPolling, E::None, kDeviceDecides},
    {ConfirmPolling, C::SwitchStatus, G::Always, Idle, E::ToCommandMode},
    {ConfirmPolling, C::PortDialog, G::Always, LineDown, E::WaitForPort},
    {ConfirmPolling, C::Tick, G::Always, ConfirmPolling, E::None, "the Polls are paced by deadlines"},
    {ConfirmPolling, C::Deadline, G::NoAnswerYetPollsLeft, ConfirmPolling, E::ConfirmPoll},
    {ConfirmPolling, C::Deadline, G::TurnsLeft, Confirming, E::AskApplicationAgain},
    {ConfirmPolling, C::Deadline, G::Always, Stopped, E::NotConfirmed},
    {ConfirmPolling, C::Reply, G::CannotHappen, ConfirmPolling, E::None, kDataMode},
    {ConfirmPolling, C::Response, G::NotItsAnswer, ConfirmPolling, E::None, "not the answer to a Poll"},
    {ConfirmPolling, C::Response, G::FirstAnswerOfTurn, ConfirmPolling, E::CountAnswerPollAgain},
    {ConfirmPolling, C::Response, G::TurnsLeft, Confirming, E::AskApplicationAgain},
    {ConfirmPolling, C::Response, G::Always, Stopped, E::StayedInBootLoader},
    {ConfirmPolling, C::LineLost, G::Always, Stopped, E::LostBeforeConfirmed},
    {ConfirmPolling, C::LineBack, G::Always, ConfirmPolling, E::None, "the line was not lost"},

    // LineDown: the line lost (or the port closed for the dialog) during an upgrade
    {LineDown, C::StartOrF8, G::BootLoaderHeardLast, SearchPolling, E::PollAtOnce},
    {LineDown, C::StartOrF8, G::Always, BootSent, E::BootCommand},
    {LineDown, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {LineDown, C::SwitchStatus, G::InCommandMode, Polling, E::ToDataMode},
    {LineDown, C::SwitchStatus, G::Always, Idle, E::ToCommandMode},
    {LineDown, C::PortDialog, G::Always, LineDown, E::None, kNoLine},
    {LineDown, C::Tick, G::Always, LineDown, E::None, "waiting for the line"},
    {LineDown, C::Deadline, G::Always, Stopped, E::DeviceLost},
    {LineDown, C::Reply, G::SaysGoingOffline, Polling, E::GoOffline},
    {LineDown, C::Reply, G::SaysReadyToUpgrade, UpgradeDue, E::ReadyToUpgrade},
    {LineDown, C::Reply, G::SaysStatusReply, LineDown, E::EnableStart},
    {LineDown, C::Reply, G::Always, LineDown, E::None, "no keyword"},
    {LineDown, C::Response, G::Always, LineDown, E::None, "nothing is outstanding on a lost line"},
    {LineDown, C::LineLost, G::Always, LineDown, E::None, kNoLine},
    {LineDown, C::LineBack, G::LostWhileConfirming, Confirming, E::ConfirmAfterLineBack},
    {LineDown, C::LineBack, G::LostWhilePolling, Polling, E::PollsAfterLineBack},
    {LineDown, C::LineBack, G::LostInDataMode, SearchPolling, E::SearchAfterLineBack},
    {LineDown, C::LineBack, G::Always, BootSent, E::BootAfterLineBack},

    // Stopped: the upgrade ended without success
    {Stopped, C::StartOrF8, G::BootLoaderHeardLast, SearchPolling, E::PollAtOnce},
    {Stopped, C::StartOrF8, G::Always, BootSent, E::BootCommand},
    {Stopped, C::SendProgram, G::Always, EraseSent, E::EraseAtOnce},
    {Stopped, C::SwitchStatus, G::InCommandMode, Polling, E::ToDataMode},
    {Stopped, C::SwitchStatus, G::Always, Idle, E::ToCommandMode},
    {Stopped, C::PortDialog, G::Always, Stopped, E::None, kNotRunning},
    {Stopped, C::Tick, G::Always, Stopped, E::None, kNotRunning},
    {Stopped, C::Deadline, G::CannotHappen, Stopped, E::None, kNoDeadline},
    {Stopped, C::Reply, G::SaysGoingOffline, Polling, E::GoOffline},
    {Stopped, C::Reply, G::SaysReadyToUpgrade, UpgradeDue, E::ReadyToUpgrade},
    {Stopped, C::Reply, G::SaysStatusReply, Stopped, E::EnableStart},
    {Stopped, C::Reply, G::Always, Stopped, E::None, "no keyword"},
    {Stopped, C::Response, G::Always, Stopped, E::None, "nothing is outstanding"},
    {Stopped, C::LineLost, G::Always, Stopped, E::None, kNotRunning},
    {Stopped, C::LineBack, G::Always, Stopped, E::None, kNotRunning},
};
// clang-format on

constexpr int kRowCount = static_cast<int>(std::size(kRows));

// Maps a stage and a cue to the run of rows that belongs to them, so that a lookup costs two array
// accesses instead of a walk over the table. It stores positions, not copies of rows, and is not
// changed once built. It relies on the rows of a cell being neighbours, and its constructor checks
// that they are.
struct TCellIndex {
    // Each pair is a half-open range of row positions, the first included and the second not. The
    // braces set all pairs to zero, and the constructor depends on this to tell a cell it has not
    // met yet. A cell without rows would keep {0, 0} and be looked up as an empty span.
    std::array<std::array<std::pair<int, int>, kCueCount>, kStageCount> Cells{};

    // Goes over the table once, run by run. For the opening rows it records {0, 2} for Idle with
    // StartOrF8, {2, 3} for Idle with SendProgram and {3, 5} for Idle with SwitchStatus. It throws
    // if a run belongs to a cell already filled, so a table with split cells gives no index at
    // all.
    TCellIndex()
    {
        for (int I = 0; I < kRowCount;) {
            const int Stage = static_cast<int>(kRows[I].Stage);
            const int Cue = static_cast<int>(kRows[I].Cue);
            const int Begin = I;
            while (I < kRowCount && kRows[I].Stage == kRows[Begin].Stage && kRows[I].Cue == kRows[Begin].Cue)
                ++I;
            // An end position is at least 1 for a run that holds a row, so a value other than zero
            // means the cell was filled earlier. The start could not serve as the mark, because
            // the first run starts at 0. Without this test the later run would replace the earlier
            // one and its rows would silently drop out: a Reply row for Idle placed after the
            // Response row, for example, would hide the four before it.
            if (Cells[Stage][Cue].second != 0)
                throw std::logic_error("the table of moves lists a cell twice");
            Cells[Stage][Cue] = {Begin, I};
        }
    }
};

// Gives access to the one index shared by all lookups. The table is checked when this is first
// called, which is at the first MoveCell and not at program start; MoveTable does not come here
// and so does not trigger the check.
const TCellIndex& Index()
{
    // A local static is built once, and the language makes other threads wait while that happens.
    // If the constructor throws, the exception reaches the caller and the object counts as not
    // built, so the next call tries again and fails in the same way for the same table.
    static const TCellIndex I;
    return I;
}

}  // namespace

// Hands out the whole table for callers that go through every row, such as the Markdown renderer.
// The span points at the constant array, which lives as long as the program, so the rows and their
// texts may be kept by pointer.
std::span<const TMoveRow> MoveTable()
{
    return kRows;
}

// Returns the candidates only; testing guards and running the effect are left to the caller, which
// has to take them in the order given. The order decides the outcome: for Programming with
// Response, Status0BlocksLeft comes before Status0, and the other way round the first good block
// would already lead to Start Application. In the same way the first row of Confirming with Reply
// sorts out protocol texts before a reply can count as an answer to FW ID.
std::span<const TMoveRow> MoveCell(TStage Stage, TCue Cue)
{
    // The enum values serve directly as array positions and are not range checked. They have to
    // run from 0 without gaps and stay below kStageCount and kCueCount, so a new stage or cue
    // needs the matching count raised with it.
    const auto [Begin, End] = Index().Cells[static_cast<int>(Stage)][static_cast<int>(Cue)];
    // The length is the end minus the start, since the end is not part of the run: {8, 12} for
    // Idle with Reply gives four rows, beginning with SaysGoingOffline and closing with Always. No
    // rows are copied.
    return std::span<const TMoveRow>(kRows + Begin, static_cast<size_t>(End - Begin));
}

}  // namespace control
