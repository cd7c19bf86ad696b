// The table of moves of the upgrade: for every stage and every cue (an event
// as the core tells them apart), rows read top to bottom; the first row
// whose guard holds is the move: its effect runs and the stage becomes its
// next stage. A cell with nothing to do says so in a row of its own
// ("ignored"), and a cell that the core's own moves rule out says why
// ("cannot happen"), so that every stage × cue has an answer a reader can
// find. The core walks this table and nothing else; the table test walks
// every cell, and README's "How an upgrade moves" is rendered from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace control {

enum class TStage : uint8_t;

// What the core tells events apart by. START and F8 are one cue (the image
// copy of START happens before the core hears it); a frame is a text reply
// in command mode and a response in data mode. A Deadline counts only once
// the time the core asked for has come.
enum class TCue : uint8_t {
    StartOrF8,
    SendProgram,
    SwitchStatus,
    PortDialog,
    Tick,
    Deadline,
    Reply,
    Response,
    LineLost,
    LineBack,
};
constexpr int kCueCount = 10;
constexpr int kStageCount = 14;

// Named predicates over the core's state and the event under way. Rows of a
// cell are read in order: a guard may take the rows above it as not holding.
enum class TGuard : uint8_t {
    Always,
    CannotHappen,
    // START and F8, the port
    BootLoaderHeardLast,
    InCommandMode,
    // ticks
    ReplyWaitRunning,
    NothingHeardSinceBoot,
    RoundsLeft,
    DelayLeft,
    NotSecondTick,
    ResendsLeft,
    RoundPollsDue,
    PatientPollsDue,
    NothingHeardSinceLookFromPolls,
    // text replies
    GoodTextReply,
    SaysGoingOffline,
    SaysReadyToUpgrade,
    SaysStatusReply,
    // responses
    NotItsAnswer,
    NothingElsePending,
    Status0,
    Status0BlocksLeft,
    Status1,
    Status253,
    FirstAnswerOfTurn,
    // confirming
    SaysProtocolText,
    AgreesWithFwIdAnswer,
    FwIdAnswerFwIdsLeft,
    FwIdsLeft,
    NoAnswerYetPollsLeft,
    TurnsLeft,
    // the erase's quiet window
    FromPatientPolls,
    // the line back
    LostWhileConfirming,
    LostWhilePolling,
    LostInDataMode,
};

// Named effects: what the move does, as the actions it returns and the
// upgrade state it keeps in step.
enum class TEffect : uint8_t {
    None,
    // START, F8 and the menu
    PollAtOnce,
    BootCommand,
    EraseAtOnce,
    ToDataMode,
    ToCommandMode,
    // the line
    WaitForLine,
    WaitForPort,
    LostBeforeConfirmed,
    DeviceLost,
    ConfirmAfterLineBack,
    PollsAfterLineBack,
    SearchAfterLineBack,
    BootAfterLineBack,
    // the search for the boot loader
    LookForBootLoader,
    BootCommandAgain,
    LookForDevice,
    LookForApplication,
    EndSearch,
    CountDown,
    UpgradeCommand,
    UpgradeCommandAgain,
    GiveUpUpgradeCommand,
    Poll,
    FreshPoll,
    // text replies
    GoOffline,
    ReadyToUpgrade,
    EnableStart,
    Succeed,
    // the transfer
    EraseAfterPoll,
    HoldErase,
    Erase,
    WidenQuietWindow,
    EraseOk,
    EraseRefused,
    EraseOtherStatus,
    NoEraseAnswer,
    BlockOkNext,
    BlockOkStartApplication,
    VerifyError,
    BlockCommandError,
    BlockOtherStatus,
    NoBlockAnswer,
    StartApplicationOk,
    StartCommandError,
    ProgramFail,
    StartOtherStatus,
    ConfirmAfterStart,
    // confirming
    FwIdAnswerAskAgain,
    KeepFwIdAnswer,
    FwIdAgain,
    AskBootLoader,
    ConfirmPoll,
    CountAnswerPollAgain,
    AskApplicationAgain,
    StayedInBootLoader,
    NotConfirmed,
};

struct TMoveRow {
    TStage Stage;
    TCue Cue;
    TGuard Guard;
    TStage Next;
    TEffect Effect;
    const char* Why = "";  // for an ignored row or one that cannot happen: why
};

// Every row, ordered by stage, then cue, then the order in which guards are
// tried.
std::span<const TMoveRow> MoveTable();
// The rows of one cell, in order.
std::span<const TMoveRow> MoveCell(TStage Stage, TCue Cue);

const char* CueName(TCue Cue);
const char* GuardText(TGuard Guard);
const char* EffectText(TEffect Effect);

// The table as a Markdown table, one line per row (README shows it).
std::string RenderMoveTable();

}  // namespace control
