// The upgrade's decisions: one explicit stage and one table of moves
// (UpgradeMoves.cpp), walked by Handle and nothing else. The
// core takes events (a key, a tick, a frame cut from the line, a deadline,
// the line lost or back) each with the time it happened, and returns the
// actions that carry the move out (write this frame, set this rate, show this
// text, move the progress bar, show this box). It holds no thread, timer or
// port, so a test or a campaign drives it in virtual time and replays any
// history exactly.
//
// The upgrade-state variables of TUpgradeState (the mode, what was sent
// last, the pacing counters, the image position, the pending requests) are
// kept in step with the stage by the core; it is their only writer apart
// from the de-framer's receive buffers.
//
// Thread-safety: none; one thread feeds a core (the main thread in the
// window and in corlith-flash).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/StageData.h"
#include "control/TimeRules.h"
#include "control/UpgradeMoves.h"
#include "control/UpgradeState.h"

namespace control {

// Where the upgrade stands. The mode follows from the stage, except in
// Stopped and LineDown, where ProgrammerStatus keeps the mode the device was
// last heard in.
enum class TStage : uint8_t {
    Idle,            // command mode; nothing outstanding
    BootSent,        // the boot command written; waiting for "READY TO UPGRADE"
    UpgradeDue,      // "READY TO UPGRADE" heard; the upgrade command goes on the third tick
    UpgradeSent,     // the upgrade command outstanding; resent on every second tick, twice at most
    Polling,         // data mode after "GOING OFFLINE" or the give-up: Polls until the boot loader answers
    SearchPolling,   // data mode while looking for the boot loader: a few Polls, then the application
    EraseDue,        // a Poll answered while earlier Polls are pending: a quiet window, then a fresh Poll
    EraseSent,       // Erase Flash outstanding
    Programming,     // a Program block outstanding
    StartSent,       // Start Application outstanding: the device checks the image
    Confirming,      // command mode: the application is asked (FW ID) whether it runs
    ConfirmPolling,  // data mode: the application did not answer; is the boot loader still there?
    LineDown,        // the line was lost during an upgrade; waiting for it to come back
    Stopped,         // the upgrade ended without success; START or F8 begins again
};

const char* StageName(TStage Stage);

// True for the stages in which an upgrade is under way (not Idle, Stopped).
bool UpgradeRunning(TStage Stage);

// Where the core believes the device is, for the front ends' last words.
enum class TDeviceState : uint8_t {
    Unknown,           // nothing heard since START or the line came back
    Application,       // the application answered in command mode
    BootLoader,        // the boot loader answered; nothing erased yet
    BootLoaderErased,  // Erase Flash has gone out: the flash may be erased
};

const char* DeviceStateText(TDeviceState State);

enum class TOutcome : uint8_t {
    None,        // no upgrade has been started
    Running,
    Programmed,  // the application answered after Start Application: "System Programmed OK"
    Failed,      // the upgrade stopped; Reason says why
};

// What a front end sees of the upgrade.
struct TUpgradeView {
    TStage Stage = TStage::Idle;
    TOutcome Outcome = TOutcome::None;
    TDeviceState Device = TDeviceState::Unknown;
    int BlocksWritten = 0;  // Program blocks answered with status 0 in this transfer
    int BlocksTotal = 0;    // blocks of the image
    std::string Reason;     // once Failed: why, in the words of the status panel
    std::string LastReply;  // the text of the device's last text reply, as received
    uint32_t Replies = 0;   // text replies received: a new one, even with the same text

    bool operator==(const TUpgradeView&) const = default;
};

enum class TEventKind : uint8_t {
    Start,         // START: the image has been copied, the port opened
    BootSequence,  // F8 (Start Boot Sequence): the port opened
    SendProgram,   // Commands / SendProgram: erase and transfer at once
    SwitchStatus,  // Commands / Switch Status: the other mode
    PortDialog,    // the Serial Port dialog opened: the port is closed
    Tick,          // the pacing thread's tick
    Deadline,      // the time the core asked for (NextDeadline) has come
    Frame,         // the de-framer completed a frame (RxFrame, RxFrameLen, RxFrameStart)
    LineLost,      // the port failed or the device went away
    LineBack,      // the port is open again after LineLost or PortDialog
};

struct TEvent {
    TEventKind Kind = TEventKind::Tick;
    TTime Time{};
    // Bytes received so far (read or waiting at the port): a request
    // written in answer to this event is answered only by bytes from here.
    int64_t StreamPos = 0;
};

enum class TActionKind : uint8_t {
    WriteCommand,   // Code: a command frame
    WriteRequest,   // Code: a short request (Poll, Erase Flash, Start Application)
    WriteBlock,     // Value: the Program block at WorkImage[Value]
    SetMode,        // Value: 0 command mode at 4800 baud, 1 data mode at 38400
    EmptyRxBuffer,  // the raw receive buffer emptied (RxCount, RxScanPos 0)
    ShowText,       // Value: the panel (1 status, 2 command); Text; Code kDeviceReply
    Progress,       // Value: the progress bar's position
    EnableStart,    // Value: START enabled (1) or not (0)
    Box,            // Text, Value: 0 information, 1 error; always the last action
};

struct TAction {
    TActionKind Kind = TActionKind::ShowText;
    uint8_t Code = 0;
    int32_t Value = 0;
    std::string Text;

    bool operator==(const TAction&) const = default;
};

using TActions = std::vector<TAction>;

// A ShowText's Code when its text is the device's reply buffer as the window
// shows it (the last reply over what earlier ones left), not the tool's words.
constexpr uint8_t kDeviceReply = 1;

// Answer bounds: the time a request's bytes need on the line at 38400 baud
// plus what the device is allowed to think. Every request of a transfer has
// one; when it passes, the upgrade stops and says what went unanswered.
constexpr std::chrono::milliseconds kEraseAllowance{6000};
constexpr std::chrono::milliseconds kProgramAllowance{2000};
constexpr std::chrono::milliseconds kStartAppAllowance{6000};
TDuration AnswerBound(uint8_t RequestType);

class TUpgradeCore {
public:
    // State is the window's (or a test's) upgrade state; it outlives the core.
    explicit TUpgradeCore(TUpgradeState& State);

    // One event; the actions are to be carried out in order. Frame events
    // read the frame from State (RxFrame, RxFrameLen, RxFrameStart) and the
    // mode it was cut in from ProgrammerStatus.
    TActions Handle(const TEvent& Event);

    // The next moment at which the core wants a Deadline event, if any.
    std::optional<TTime> NextDeadline() const { return FDeadline; }

    TStage Stage() const { return FStage; }
    const TUpgradeView& View() const { return FView; }
    // The mode of the device's last good frame (0 command mode, 1 data
    // mode; "GOING OFFLINE" counts as data mode); -1 when none has come.
    int HeardMode() const
    {
        return FHeard == THeard::Nothing ? -1 : FHeard == THeard::Application ? 0 : 1;
    }
    // Counts every change of View; a front end redraws when it moved.
    uint64_t ViewVersion() const { return FViewVersion; }

    // The row of the table that made the last move, and the moves made so
    // far (events that reached the table); nullptr before the first.
    const TMoveRow* LastMove() const { return FLastMove; }
    uint64_t Moves() const { return FMoves; }

private:
    struct TMove;  // the actions of the move under way

    // A frame as the core reads it before the table decides.
    struct TFrameFacts {
        bool Good = false;    // a text reply with a good checksum and the text code; a response that
                              // answers a request still waited for
        bool Offline = false, Ready = false, StatusReply = false;  // the reply's keywords, in that order
        bool ProtocolText = false;  // the reply's own text holds any of the four keywords
        uint8_t Type = 0;     // the request a response answers
        uint8_t Status = 0;
    };

    // What an event tells before the table: the cue, or none (a deadline not
    // yet due). Reads the frame, counts the tick.
    std::optional<TCue> Intake(const TEvent& E);
    void TakeReply();
    void TakeResponse();
    void CountTick();
    bool Holds(TGuard Guard, const TEvent& E) const;
    bool HoldsForFrame(TGuard Guard) const;
    void Apply(TEffect Effect, TMove& M, const TEvent& E);
    void ApplyTransfer(TEffect Effect, TMove& M, const TEvent& E);
    void ApplyConfirm(TEffect Effect, TMove& M, const TEvent& E);
    void Enter(TStage Stage);
    void UpdateView();

    // Effects and the pieces they share (UpgradeEffects.cpp).
    void BeginSearch(const TEvent& E);
    void ArmSearchBound(const TEvent& E);
    void Restart(const TEvent& E);
    void BootCommand(TMove& M, const TEvent& E);
    void PollAtOnce(TMove& M, const TEvent& E);
    void SendBoot(TMove& M, const TEvent& E);
    void EnterDataMode(TMove& M);
    void EnterCommandMode(TMove& M);
    void LeaveLineWhereHeard(TMove& M);
    void LeaveLineIn(TMove& M, int Mode);
    void BeginPolls(const TEvent& E);
    void LookForBootLoader(TMove& M, const TEvent& E);
    void LookForDevice(TMove& M, const TEvent& E);
    void LookForApplication(TMove& M, const TEvent& E);
    void EndSearch(TMove& M);
    void GoOffline(TMove& M, const TEvent& E);
    void ReadyToUpgrade(TMove& M, const TEvent& E);
    void ToDataMode(TMove& M, const TEvent& E);
    void ToCommandMode(TMove& M);
    void WaitForLine(TMove& M, const TEvent& E, bool ByUser);
    void SendRequest(TMove& M, const TEvent& E, uint8_t Type);
    void SendPoll(TMove& M, const TEvent& E);
    void HoldErase(const TEvent& E);
    void FreshPoll(TMove& M, const TEvent& E);
    void SendErase(TMove& M, const TEvent& E);
    void BlockAccepted(TMove& M, const TEvent& E);
    void SendNextBlock(TMove& M, const TEvent& E);
    void StartConfirming(TMove& M, const TEvent& E);
    void AskApplicationAgain(TMove& M, const TEvent& E);
    void AskBootLoader(TMove& M, const TEvent& E);
    // A good reply taken as a candidate answer to FW ID: its text is kept,
    // and the application, not the boot loader, is now the last one heard.
    void KeepFwIdAnswer();
    void SendFwId(TMove& M, const TEvent& E);
    void SendConfirmPoll(TMove& M, const TEvent& E);
    void Succeed(TMove& M);
    // Ends the upgrade in the current mode: the reason (shown in the status
    // panel when ShowReason), an error box when BoxText is not empty, START
    // enabled when StartEnabled.
    void Stop(TMove& M, const std::string& Reason, const std::string& BoxText, bool StartEnabled,
              bool ShowReason = true);
    void StopWithBox(TMove& M, const std::string& Reason);

    TUpgradeState& S;
    TStage FStage = TStage::Idle;
    TStageData FData;
    TSearch FSearch;
    THeard FHeard = THeard::Nothing;
    uint32_t FReplyFrames = 0;  // reply frames heard, garbled ones included
    TFrameFacts FFrame;         // the frame under way
    std::optional<TTime> FDeadline;
    TUpgradeView FView;
    uint64_t FViewVersion = 0;
    TUpgradeView FToldView;  // the view as of FViewVersion
    const TMoveRow* FLastMove = nullptr;
    uint64_t FMoves = 0;
};

}  // namespace control
