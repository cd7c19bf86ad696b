// The upgrade's decisions: one explicit stage and one table of moves. The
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

#include "control/TimeRules.h"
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
    int HeardMode() const { return FHeardMode; }
    // Counts every change of View; a front end redraws when it moved.
    uint64_t ViewVersion() const { return FViewVersion; }

private:
    struct TMove;  // the actions of the move under way

    void OnStart(TMove& M, const TEvent& E, bool FromStartButton);
    void OnTick(TMove& M, const TEvent& E);
    void OnDeadline(TMove& M, const TEvent& E);
    void OnFrame(TMove& M, const TEvent& E);
    void OnReply(TMove& M, const TEvent& E);
    void OnResponse(TMove& M, const TEvent& E);
    void OnLineLost(TMove& M, const TEvent& E);
    void OnLineBack(TMove& M, const TEvent& E);
    void OnSwitchStatus(TMove& M, const TEvent& E);

    // Moves shared by several rows.
    void SendBoot(TMove& M, const TEvent& E);
    void EnterDataMode(TMove& M, TStage Next);
    void EnterCommandMode(TMove& M);
    void SendPoll(TMove& M, const TEvent& E);
    void SendErase(TMove& M, const TEvent& E);
    void SendNextBlock(TMove& M, const TEvent& E);
    void SendRequest(TMove& M, const TEvent& E, uint8_t Type);
    void LookForDevice(TMove& M, const TEvent& E);
    void StartConfirming(TMove& M, const TEvent& E);
    // Confirming once more: back to 4800 baud and the FW ID command.
    void AskApplicationAgain(TMove& M, const TEvent& E);
    // One FW ID (Confirming) or one Poll (ConfirmPolling), counted, with the
    // deadline of the next.
    void SendFwId(TMove& M, const TEvent& E);
    void SendConfirmPoll(TMove& M, const TEvent& E);
    void Succeed(TMove& M);
    // Ends the upgrade in the current mode: the status text, an error box
    // when BoxText is not empty, START enabled when StartEnabled.
    void Stop(TMove& M, const std::string& Reason, const std::string& BoxText, bool StartEnabled);
    void Enter(TStage Stage);
    void UpdateView();

    TUpgradeState& S;
    TStage FStage = TStage::Idle;
    std::optional<TTime> FDeadline;
    TUpgradeView FView;
    uint64_t FViewVersion = 0;
    TUpgradeView FToldView;  // the view as of FViewVersion

    // What the stages count; each is reset by the move that enters the stage
    // that uses it.
    int FBootCommands = 0;       // boot commands at 4800 since START, F8 or the line came back
    bool FAppHeard = false;      // a reply (even a garbled one) since the last boot command
    TTickWait FWait;             // the wait of BootSent, SearchPolling, Polling
    int FPollsSent = 0;          // Polls of this search round
    int FConfirmSends = 0;       // FW ID commands (Confirming) or Polls (ConfirmPolling) sent
    TStage FStageBeforeLoss = TStage::Idle;
    TStage FPollingStage = TStage::Polling;  // the Polls that EraseDue came from
    int FHeardMode = -1;         // the mode of the device's last good frame; -1 none yet
    int FConfirmAnswers = 0;     // Polls answered in this ConfirmPolling
    int FConfirmRounds = 0;      // Confirming and ConfirmPolling turns since Start Application's answer
    int FBlocksAcked = 0;
    TTime FLastPollSent{};
};

}  // namespace control
