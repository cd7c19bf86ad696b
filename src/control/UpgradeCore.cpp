#include "control/UpgradeCore.h"

#include <algorithm>

#include "image/WorkingImage.h"
#include "link/Deframer.h"
#include "link/Frames.h"

namespace control {

using namespace devlink;

namespace {

constexpr int PanelStatus = 1;
constexpr int PanelCommand = 2;

}  // namespace

// The actions of one move. The box, when there is one, goes last: a front
// end that shows it modally may run other events meanwhile, and the core has
// finished the move by then.
struct TUpgradeCore::TMove {
    TActions Actions;
    std::optional<TAction> Box;

    void Add(TActionKind Kind, int32_t Value = 0, uint8_t Code = 0, std::string Text = {})
    {
        Actions.push_back({Kind, Code, Value, std::move(Text)});
    }
    void Show(int Panel, std::string Text) { Add(TActionKind::ShowText, Panel, 0, std::move(Text)); }
    void ShowReply(std::string Text) { Add(TActionKind::ShowText, PanelStatus, kDeviceReply, std::move(Text)); }
};

namespace {

constexpr int kBlocks = image::ImageSize / BlockDataSize;
// A response frame: DLE STX, length, type, status, checksum, DLE ETX, with
// room for stuffing.
constexpr int32_t kResponseMaxSize = 12;

TDuration LineTime(int32_t Bytes, int Baud)
{
    return std::chrono::duration_cast<TDuration>(std::chrono::microseconds(int64_t{Bytes} * 10 * 1'000'000 / Baud));
}

bool Holds(const std::string& Text, const char* Keyword)
{
    return Text.find(Keyword) != std::string::npos;
}

}  // namespace

const char* StageName(TStage Stage)
{
    switch (Stage) {
    case TStage::Idle: return "Idle";
    case TStage::BootSent: return "BootSent";
    case TStage::UpgradeDue: return "UpgradeDue";
    case TStage::UpgradeSent: return "UpgradeSent";
    case TStage::Polling: return "Polling";
    case TStage::SearchPolling: return "SearchPolling";
    case TStage::EraseDue: return "EraseDue";
    case TStage::EraseSent: return "EraseSent";
    case TStage::Programming: return "Programming";
    case TStage::StartSent: return "StartSent";
    case TStage::Confirming: return "Confirming";
    case TStage::ConfirmPolling: return "ConfirmPolling";
    case TStage::LineDown: return "LineDown";
    case TStage::Stopped: return "Stopped";
    }
    return "?";
}

bool UpgradeRunning(TStage Stage)
{
    return Stage != TStage::Idle && Stage != TStage::Stopped;
}

const char* DeviceStateText(TDeviceState State)
{
    switch (State) {
    case TDeviceState::Unknown: return "not known";
    case TDeviceState::Application: return "in its application";
    case TDeviceState::BootLoader: return "in its boot loader, nothing erased";
    case TDeviceState::BootLoaderErased: return "in its boot loader, its flash may be erased";
    }
    return "?";
}

TDuration AnswerBound(uint8_t RequestType)
{
    switch (RequestType) {
    case ReqEraseFlash: return LineTime(ShortRequestMaxSize + kResponseMaxSize, 38400) + kEraseAllowance;
    case ReqProgram: return LineTime(ProgramBlockMaxSize + kResponseMaxSize, 38400) + kProgramAllowance;
    case ReqStartApplication:
        return LineTime(ShortRequestMaxSize + kResponseMaxSize, 38400) + kStartAppAllowance;
    default: return LineTime(ShortRequestMaxSize + kResponseMaxSize, 38400) + kConfirmPollWait;
    }
}

TUpgradeCore::TUpgradeCore(TUpgradeState& State) : S(State)
{
    FView.BlocksTotal = kBlocks;
}

TActions TUpgradeCore::Handle(const TEvent& E)
{
    TMove M;
    switch (E.Kind) {
    case TEventKind::Start: OnStart(M, E, true); break;
    case TEventKind::BootSequence: OnStart(M, E, false); break;
    case TEventKind::SendProgram:
        if (FStage != TStage::StartSent && FStage != TStage::Confirming && FStage != TStage::ConfirmPolling) {
            S.Pending.AbandonAll();
            FView.Outcome = TOutcome::Running;
            SendErase(M, E);
        }
        break;
    case TEventKind::SwitchStatus: OnSwitchStatus(M, E); break;
    case TEventKind::PortDialog: OnLineLost(M, E); break;
    case TEventKind::Tick: OnTick(M, E); break;
    case TEventKind::Deadline:
        if (FDeadline && E.Time >= *FDeadline) {
            FDeadline.reset();
            OnDeadline(M, E);
        }
        break;
    case TEventKind::Frame: OnFrame(M, E); break;
    case TEventKind::LineLost: OnLineLost(M, E); break;
    case TEventKind::LineBack: OnLineBack(M, E); break;
    }
    UpdateView();
    if (M.Box)
        M.Actions.push_back(std::move(*M.Box));
    return std::move(M.Actions);
}

void TUpgradeCore::Enter(TStage Stage)
{
    FStage = Stage;
}

void TUpgradeCore::UpdateView()
{
    FView.Stage = FStage;
    FView.BlocksWritten = FBlocksAcked;
    if (FView != FToldView) {
        FToldView = FView;
        ++FViewVersion;
    }
}

// START and F8. While Start Application is on its way or the device is
// being confirmed, nothing is started behind the result: the device's
// answer decides.
void TUpgradeCore::OnStart(TMove& M, const TEvent& E, bool)
{
    if (FStage == TStage::StartSent || FStage == TStage::Confirming || FStage == TStage::ConfirmPolling)
        return;
    // Whatever the transfer under way waited for is abandoned: its answers
    // still come off the pending list in order, and move nothing.
    S.Pending.AbandonAll();
    FView.Outcome = TOutcome::Running;
    FView.Reason.clear();
    FBlocksAcked = 0;
    FDeadline.reset();
    FBootCommands = 0;
    const bool InBootLoader =
        FView.Device == TDeviceState::BootLoader || FView.Device == TDeviceState::BootLoaderErased;
    if (S.ProgrammerStatus == 1 && (InBootLoader || FStage == TStage::Polling)) {
        // The device answered as a boot loader (or said it goes there). A
        // boot command would reach it at the wrong rate, as garbage: the
        // question a boot loader understands is a Poll, at once. One that
        // stays silent is looked for in the application after a few.
        S.PollAnswered = false;
        S.PaceCount = 0;
        FPollsSent = 0;
        FWait.Begin(E.Time);
        Enter(FStage == TStage::Polling ? TStage::Polling : TStage::SearchPolling);
        SendPoll(M, E);
        return;
    }
    if (S.ProgrammerStatus == 1)
        EnterCommandMode(M);
    SendBoot(M, E);
}

void TUpgradeCore::SendBoot(TMove& M, const TEvent& E)
{
    if (FBootCommands >= kSearchRounds) {
        // Nothing was written to the device: no box, START is the way on;
        // the line is left where the device was last heard.
        if (FHeardMode == 1) {
            S.Pending.Clear();
            EnterDataMode(M, TStage::Stopped);
        }
        Stop(M, FView.Device == TDeviceState::Application ? "The device did not go offline"
                                                           : "No answer from the device",
             {}, true);
        return;
    }
    M.Add(TActionKind::WriteCommand, 0, CmdStartBoot);
    S.LastCommand = CmdStartBoot;
    S.PollAnswered = false;
    if (FBootCommands > 0)
        M.Show(PanelStatus, "Looking for the device");
    ++FBootCommands;
    FAppHeard = false;
    FWait.Begin(E.Time);
    Enter(TStage::BootSent);
}

void TUpgradeCore::EnterDataMode(TMove& M, TStage Next)
{
    S.ProgrammerStatus = 1;
    M.Add(TActionKind::SetMode, 1);
    S.PaceCount = 0;
    S.LastCommand = 255;
    M.Add(TActionKind::EmptyRxBuffer);
    S.PollAnswered = false;
    Enter(Next);
}

void TUpgradeCore::EnterCommandMode(TMove& M)
{
    S.ProgrammerStatus = 0;
    M.Add(TActionKind::SetMode, 0);
    S.PaceCount = 0;
    M.Add(TActionKind::EmptyRxBuffer);
}

void TUpgradeCore::LookForDevice(TMove& M, const TEvent& E)
{
    S.Pending.Clear();
    EnterCommandMode(M);
    SendBoot(M, E);
}

void TUpgradeCore::SendRequest(TMove& M, const TEvent& E, uint8_t Type)
{
    S.LastRequestType = Type;
    S.Pending.Push({Type, E.StreamPos, E.Time, false});
    M.Add(TActionKind::WriteRequest, 0, Type);
    M.Show(PanelCommand, GetCommandStr(Type));
}

void TUpgradeCore::SendPoll(TMove& M, const TEvent& E)
{
    M.Add(TActionKind::EmptyRxBuffer);
    S.ImageSent = false;
    S.ImagePos = 0;
    SendRequest(M, E, ReqPoll);
    ++FPollsSent;
    FLastPollSent = E.Time;
}

void TUpgradeCore::SendErase(TMove& M, const TEvent& E)
{
    M.Add(TActionKind::EmptyRxBuffer);
    S.ImageSent = false;
    S.ImagePos = 0;
    FBlocksAcked = 0;
    SendRequest(M, E, ReqEraseFlash);
    FView.Device = TDeviceState::BootLoaderErased;
    FDeadline = E.Time + AnswerBound(ReqEraseFlash);
    Enter(TStage::EraseSent);
}

void TUpgradeCore::SendNextBlock(TMove& M, const TEvent& E)
{
    if (S.ImagePos >= image::ImageSize) {
        S.ImageSent = true;
        SendRequest(M, E, ReqStartApplication);
        M.Show(PanelStatus, "Wait for CRC Check....");
        FDeadline = E.Time + AnswerBound(ReqStartApplication);
        Enter(TStage::StartSent);
        return;
    }
    const int32_t Pos = std::max<int32_t>(S.ImagePos, 0);
    S.LastRequestType = ReqProgram;
    S.Pending.Push({ReqProgram, E.StreamPos, E.Time, false});
    M.Add(TActionKind::WriteBlock, Pos);
    M.Show(PanelCommand, GetCommandStr(ReqProgram));
    S.ImagePos = std::min(Pos + BlockDataSize, image::ImageSize);
    FDeadline = E.Time + AnswerBound(ReqProgram);
    Enter(TStage::Programming);
}

void TUpgradeCore::StartConfirming(TMove& M, const TEvent& E)
{
    // The boot loader has started the application if the image passed its
    // check: the application's answer to FW ID is the proof.
    FConfirmRounds = 0;
    AskApplicationAgain(M, E);
    M.Show(PanelStatus, "Confirming the new firmware");
}

void TUpgradeCore::AskApplicationAgain(TMove& M, const TEvent& E)
{
    S.Pending.Clear();
    EnterCommandMode(M);
    ++FConfirmRounds;
    FConfirmSends = 0;
    SendFwId(M, E);
    Enter(TStage::Confirming);
}

void TUpgradeCore::SendFwId(TMove& M, const TEvent& E)
{
    M.Add(TActionKind::WriteCommand, 0, CmdFwId);
    S.LastCommand = CmdFwId;
    ++FConfirmSends;
    FDeadline = E.Time + kFwIdResend;
}

void TUpgradeCore::SendConfirmPoll(TMove& M, const TEvent& E)
{
    SendRequest(M, E, ReqPoll);
    ++FConfirmSends;
    FDeadline = E.Time + kConfirmPollWait;
}

void TUpgradeCore::Succeed(TMove& M)
{
    S.Pending.Clear();
    FDeadline.reset();
    FView.Outcome = TOutcome::Programmed;
    FView.Device = TDeviceState::Application;
    M.Show(PanelStatus, "Programmed OK");
    M.Add(TActionKind::Progress, 0);
    M.Add(TActionKind::EnableStart, 1);
    M.Box = TAction{TActionKind::Box, 0, 0, "System Programmed OK"};
    Enter(TStage::Idle);
}

void TUpgradeCore::Stop(TMove& M, const std::string& Reason, const std::string& BoxText, bool StartEnabled)
{
    FDeadline.reset();
    FView.Outcome = TOutcome::Failed;
    FView.Reason = Reason;
    M.Show(PanelStatus, Reason);
    if (StartEnabled)
        M.Add(TActionKind::EnableStart, 1);
    if (!BoxText.empty())
        M.Box = TAction{TActionKind::Box, 0, 1, BoxText};
    Enter(TStage::Stopped);
}

void TUpgradeCore::OnSwitchStatus(TMove& M, const TEvent& E)
{
    // The other mode, as the give-up on the upgrade command switches: in data
    // mode the Polls follow.
    S.Pending.Clear();
    FDeadline.reset();
    if (S.ProgrammerStatus == 0) {
        S.ProgrammerStatus = 1;
        M.Add(TActionKind::SetMode, 1);
        S.PaceCount = 0;
        FWait.Begin(E.Time);
        Enter(TStage::Polling);
    } else {
        S.ProgrammerStatus = 0;
        M.Add(TActionKind::SetMode, 0);
        Enter(TStage::Idle);
    }
}

void TUpgradeCore::OnTick(TMove& M, const TEvent& E)
{
    switch (FStage) {
    case TStage::BootSent:
        FWait.Tick();
        if (!FWait.Over(kBootReplyWait, E.Time))
            return;
        if (FAppHeard) {
            // The application listens at 4800 but its answer did not come
            // through: the boot command again.
            SendBoot(M, E);
            return;
        }
        // Nothing answered: the device may be in its boot loader already.
        EnterDataMode(M, TStage::SearchPolling);
        M.Show(PanelStatus, "Looking for the boot loader");
        FPollsSent = 0;
        FWait.Begin(E.Time);
        SendPoll(M, E);
        return;
    case TStage::UpgradeDue:
        if (S.UpgradeDelay > 0) {
            --S.UpgradeDelay;
            return;
        }
        M.Add(TActionKind::WriteCommand, 0, CmdUpgrade);
        S.LastCommand = CmdUpgrade;
        S.PaceCount = 0;
        M.Add(TActionKind::EmptyRxBuffer);
        S.UpgradePending = false;
        Enter(TStage::UpgradeSent);
        return;
    case TStage::UpgradeSent:
        if (++S.PaceCount < 2)
            return;
        S.PaceCount = 0;
        if (S.ResendCount >= 2) {
            // No answer to the upgrade command: the device may have gone to
            // its boot loader with "GOING OFFLINE" lost on the line.
            EnterDataMode(M, TStage::Polling);
            S.ResendCount = 0;
            FWait.Begin(E.Time);
            return;
        }
        M.Add(TActionKind::WriteCommand, 0, CmdUpgrade);
        ++S.ResendCount;
        return;
    case TStage::Polling:
        FWait.Tick();
        if (++S.PaceCount < 2)
            return;
        S.PaceCount = 0;
        if (FWait.Over(kBootLoaderStartWait, E.Time)) {
            LookForDevice(M, E);
            return;
        }
        SendPoll(M, E);
        return;
    case TStage::SearchPolling:
        FWait.Tick();
        if (++S.PaceCount < 2)
            return;
        S.PaceCount = 0;
        if (FPollsSent >= kSearchPolls && FWait.Over(kSearchPollWait, E.Time)) {
            LookForDevice(M, E);
            return;
        }
        SendPoll(M, E);
        return;
    default:
        return;
    }
}

void TUpgradeCore::OnDeadline(TMove& M, const TEvent& E)
{
    switch (FStage) {
    case TStage::EraseDue:
        // The Polls still pending were ignored (a boot loader that was still
        // starting) or their answers lost; or the answer taken for a Poll's
        // was a late one of an earlier request. A fresh Poll settles it: the
        // erase follows its answer, once nothing else is pending.
        S.Pending.Clear();
        S.PaceCount = 0;
        Enter(FPollingStage);
        SendPoll(M, E);
        return;
    case TStage::EraseSent:
        Stop(M, "No answer to Erase Flash", "No answer to Erase Flash: press START to program the device again", true);
        return;
    case TStage::Programming: {
        const std::string Reason = "No answer to Program block " + std::to_string(S.ImagePos / BlockDataSize) +
                                   " of " + std::to_string(kBlocks);
        Stop(M, Reason, Reason + ": press START to program the device again", true);
        return;
    }
    case TStage::StartSent:
        // The device's check may take longer than the bound, or its answer
        // was lost: only the device can say whether it took the image, so
        // it is asked, as after an answer.
        StartConfirming(M, E);
        return;
    case TStage::Confirming:
        if (FConfirmSends < kFwIdSends) {
            SendFwId(M, E);
            return;
        }
        // The application does not answer: is the boot loader still there?
        EnterDataMode(M, TStage::ConfirmPolling);
        FConfirmSends = 0;
        FConfirmAnswers = 0;
        SendConfirmPoll(M, E);
        return;
    case TStage::ConfirmPolling:
        if (FConfirmAnswers == 0 && FConfirmSends < kConfirmPolls) {
            SendConfirmPoll(M, E);
            return;
        }
        if (FConfirmRounds < kConfirmRounds) {
            // One answer and then silence: that answer was more likely a late
            // one of the transfer's than the boot loader's. Or nothing at
            // all: a slow application. Asked once more.
            AskApplicationAgain(M, E);
            return;
        }
        // Neither answers: the line is left where the device was last heard.
        S.Pending.Clear();
        if (FHeardMode == 1)
            EnterDataMode(M, TStage::Stopped);
        else
            EnterCommandMode(M);
        FView.Device = TDeviceState::Unknown;
        Stop(M, "No answer after Start Application: the device could not be confirmed", "System Program Fail",
             true);
        return;
    case TStage::LineDown:
        Stop(M, "The device was lost", "The device was lost: connect it and press START", true);
        return;
    default:
        return;
    }
}

void TUpgradeCore::OnFrame(TMove& M, const TEvent& E)
{
    if (S.ProgrammerStatus == 1)
        OnResponse(M, E);
    else
        OnReply(M, E);
}

void TUpgradeCore::OnReply(TMove& M, const TEvent& E)
{
    // Any reply, even one garbled on the line, shows that the application
    // listens at this rate.
    if (FStage == TStage::BootSent)
        FAppHeard = true;
    FHeardMode = 0;
    if (!ReplyOk(S) || S.RxFrameLen <= 4 || S.RxFrame[4] != TextReplyCode)
        return;
    const int32_t TextLength = std::min(S.RxFrameLen - ReplyTextIndex, ReplyTextLength);
    if (TextLength > 0)
        S.ReplyText.replace(0, static_cast<size_t>(TextLength),
                            reinterpret_cast<const char*>(S.RxFrame + ReplyTextIndex),
                            static_cast<size_t>(TextLength));
    FView.LastReply.assign(reinterpret_cast<const char*>(S.RxFrame + ReplyTextIndex),
                           static_cast<size_t>(std::max(TextLength, 0)));
    ++FView.Replies;
    FView.Device = TDeviceState::Application;
    FHeardMode = Holds(S.ReplyText, "GOING OFFLINE") ? 1 : 0;
    if (FStage == TStage::Confirming) {
        // The application answers: the boot loader took the image and
        // started it.
        Succeed(M);
        return;
    }
    if (Holds(S.ReplyText, "GOING OFFLINE")) {
        if (!UpgradeRunning(FStage))
            FView.Outcome = TOutcome::Running;
        FDeadline.reset();
        EnterDataMode(M, TStage::Polling);
        M.Show(PanelStatus, "Status: Data");
        M.ShowReply(S.ReplyText);
        M.Add(TActionKind::EnableStart, 0);
        FView.Device = TDeviceState::Unknown;
        FWait.Begin(E.Time);
    } else if (Holds(S.ReplyText, "READY TO UPGRADE")) {
        if (!UpgradeRunning(FStage))
            FView.Outcome = TOutcome::Running;
        FDeadline.reset();
        S.UpgradeDelay = 2;
        S.UpgradePending = true;
        M.ShowReply(S.ReplyText);
        Enter(TStage::UpgradeDue);
    } else if (Holds(S.ReplyText, "NUM_PAIRED_DEV_RESP") || Holds(S.ReplyText, "BT_STATUS_RESP")) {
        M.Add(TActionKind::EnableStart, 1);
    }
}

void TUpgradeCore::OnResponse(TMove& M, const TEvent& E)
{
    if (!ResponseOk(S))
        return;
    // Whatever it answers, a boot loader is on the line at 38400.
    FHeardMode = 1;
    const std::optional<TPendingRequest> Answered = S.Pending.Match(S.RxFrameStart);
    if (!Answered || Answered->Abandoned)
        return;
    const uint8_t Status = S.RxFrame[ResponseStatusIndex];
    if (FView.Device == TDeviceState::Unknown || FView.Device == TDeviceState::Application)
        FView.Device = TDeviceState::BootLoader;
    auto QuietWindow = [&] {
        return std::clamp<TDuration>(2 * (E.Time - FLastPollSent), kEraseQuietMin, kEraseQuietMax);
    };
    switch (FStage) {
    case TStage::Polling:
    case TStage::SearchPolling:
        if (Answered->Type != ReqPoll)
            return;
        // The boot loader listens. Earlier Polls still pending may yet be
        // answered late: the erase waits until they are, or until the line
        // has stayed quiet for as long as such an answer could take.
        S.PollAnswered = true;
        if (S.Pending.Size() == 0) {
            SendErase(M, E);
            return;
        }
        FDeadline = E.Time + QuietWindow();
        FPollingStage = FStage;
        Enter(TStage::EraseDue);
        return;
    case TStage::EraseDue:
        if (S.Pending.Size() == 0)
            SendErase(M, E);
        else
            FDeadline = E.Time + QuietWindow();
        return;
    case TStage::EraseSent:
        if (Answered->Type != ReqEraseFlash)
            return;
        if (Status == StatusOk) {
            M.Show(PanelStatus, " Flash erase OK");
            SendNextBlock(M, E);
        } else if (Status == StatusFail) {
            Stop(M, "Send Data Fail", {}, false);
        } else {
            const std::string Reason = "Erase Flash answered with status " + std::to_string(Status);
            Stop(M, Reason, Reason + ": press START to program the device again", true);
        }
        return;
    case TStage::Programming:
        if (Answered->Type != ReqProgram)
            return;
        if (Status == StatusOk) {
            ++FBlocksAcked;
            M.Add(TActionKind::Progress, S.ImagePos * 100 / image::ImageSize);
            SendNextBlock(M, E);
        } else if (Status == StatusFail) {
            Stop(M, "Verify error", {}, false);
        } else if (Status == StatusCmdError) {
            Stop(M, "Command 3 Error", {}, false);
        } else {
            const std::string Reason = "Program answered with status " + std::to_string(Status);
            Stop(M, Reason, Reason + ": press START to program the device again", true);
        }
        return;
    case TStage::StartSent:
        if (Answered->Type != ReqStartApplication)
            return;
        if (Status == StatusOk) {
            // The boot loader hands over to the application.
            FHeardMode = 0;
            StartConfirming(M, E);
            return;
        }
        // The device refused the image: it stays in its boot loader, and F8
        // runs the transfer again.
        if (Status == StatusCmdError)
            Stop(M, "Command 4 Error", "System Program Fail", false);
        else if (Status == StatusFail)
            Stop(M, "Program Fail", "System Program Fail", false);
        else
            Stop(M, "Start Application answered with status " + std::to_string(Status), "System Program Fail",
                 false);
        return;
    case TStage::ConfirmPolling:
        if (Answered->Type != ReqPoll)
            return;
        if (++FConfirmAnswers < 2) {
            // One answer could still be a late one of the transfer's (Start
            // Application's own, after a long check): a second Poll must be
            // answered too.
            SendConfirmPoll(M, E);
            return;
        }
        if (FConfirmRounds < kConfirmRounds) {
            // Late answers of the transfer can still be on their way after a
            // long check: the application is asked once more before the boot
            // loader is believed.
            AskApplicationAgain(M, E);
            return;
        }
        // The boot loader still answers: it did not start the application.
        S.Pending.Clear();
        FView.Device = TDeviceState::BootLoaderErased;
        Stop(M, "The device stayed in its boot loader", "System Program Fail", true);
        return;
    default:
        return;
    }
}

void TUpgradeCore::OnLineLost(TMove& M, const TEvent& E)
{
    const bool ByUser = E.Kind == TEventKind::PortDialog;
    // No answer can come on a line that is gone.
    S.Pending.Clear();
    switch (FStage) {
    case TStage::Idle:
    case TStage::Stopped:
    case TStage::LineDown:
        return;
    case TStage::StartSent:
    case TStage::Confirming:
    case TStage::ConfirmPolling:
        // The port closed for the dialog: the device is asked once it is
        // open again. A line lost is never a success: what happened to the
        // device meanwhile cannot be known.
        if (ByUser)
            break;
        FView.Device = TDeviceState::Unknown;
        Stop(M, "The line was lost before the device confirmed the new firmware", "System Program Fail", true);
        return;
    default:
        break;
    }
    FStageBeforeLoss = FStage;
    Enter(TStage::LineDown);
    FDeadline.reset();
    if (ByUser) {
        M.Show(PanelStatus, "Waiting for the serial port");
    } else {
        M.Show(PanelStatus, "The line was lost; waiting for the device");
        FDeadline = E.Time + kLineDownBound;
    }
}

void TUpgradeCore::OnLineBack(TMove& M, const TEvent& E)
{
    if (FStage != TStage::LineDown)
        return;
    FDeadline.reset();
    // The device that comes back is looked for from the start, in the mode
    // it was last heard in first.
    FBootCommands = 0;
    if (FStageBeforeLoss == TStage::StartSent || FStageBeforeLoss == TStage::Confirming ||
        FStageBeforeLoss == TStage::ConfirmPolling) {
        StartConfirming(M, E);
        return;
    }
    if (FStageBeforeLoss == TStage::Polling) {
        // The device said it goes to its boot loader, which may still be
        // starting: the patient Polls go on.
        EnterDataMode(M, TStage::Polling);
        FWait.Begin(E.Time);
        return;
    }
    if (S.ProgrammerStatus == 1) {
        EnterDataMode(M, TStage::SearchPolling);
        M.Show(PanelStatus, "Looking for the boot loader");
        FPollsSent = 0;
        FWait.Begin(E.Time);
        SendPoll(M, E);
        return;
    }
    EnterCommandMode(M);
    SendBoot(M, E);
}

}  // namespace control
