// The requests of the transfer and of the confirmation, with their answer
// bounds and the upgrade state they keep in step.
#include <algorithm>

#include "control/CoreMove.h"
#include "control/UpgradeCore.h"
#include "image/WorkingImage.h"
#include "link/Frames.h"

namespace control {

using namespace devlink;

void TUpgradeCore::SendRequest(TMove& M, const TEvent& E, uint8_t Type)
{
    S.LastRequestType = Type;
    S.Pending.Push({Type, E.StreamPos, false});
    M.Add(TActionKind::WriteRequest, 0, Type);
    M.Show(PanelCommand, GetCommandStr(Type));
}

void TUpgradeCore::SendPoll(TMove& M, const TEvent& E)
{
    M.Add(TActionKind::EmptyRxBuffer);
    S.ImageSent = false;
    S.ImagePos = 0;
    SendRequest(M, E, ReqPoll);
    TPollData& Polls = std::get<TPollData>(FData);
    ++Polls.Sent;
    Polls.LastSent = E.Time;
}

// The Polls still pending were ignored (a boot loader that was still
// starting) or their answers lost; or the answer taken for a Poll's was a
// late one of an earlier request. A fresh Poll settles it, with time for its
// answer even when the search's bound is near.
void TUpgradeCore::FreshPoll(TMove& M, const TEvent& E)
{
    S.Pending.Clear();
    S.PaceCount = 0;
    const TPollData Polls = std::get<TEraseDueData>(FData).Polls;
    FData = Polls;
    SendPoll(M, E);
    FDeadline = std::max(*FSearch.Began + kSearchBound, E.Time + AnswerBound(ReqPoll));
}

// A Poll answered while earlier ones are pending: they may yet be answered
// late. The erase waits until they are, or until the line has stayed quiet
// for as long as such an answer could take (twice the Poll's turnaround).
void TUpgradeCore::HoldErase(const TEvent& E)
{
    if (const TPollData* Polls = std::get_if<TPollData>(&FData)) {
        const TPollData From = *Polls;
        FData = TEraseDueData{FStage, From};
    }
    const TTime LastPoll = std::get<TEraseDueData>(FData).Polls.LastSent;
    FDeadline = E.Time + std::clamp<TDuration>(2 * (E.Time - LastPoll), kEraseQuietMin, kEraseQuietMax);
}

void TUpgradeCore::SendErase(TMove& M, const TEvent& E)
{
    M.Add(TActionKind::EmptyRxBuffer);
    S.ImageSent = false;
    S.ImagePos = 0;
    FView.BlocksWritten = 0;
    SendRequest(M, E, ReqEraseFlash);
    FView.Device = TDeviceState::BootLoaderErased;
    FDeadline = E.Time + AnswerBound(ReqEraseFlash);
    FSearch.Began.reset();
}

void TUpgradeCore::BlockAccepted(TMove& M, const TEvent& E)
{
    ++FView.BlocksWritten;
    M.Add(TActionKind::Progress, S.ImagePos * 100 / image::ImageSize);
    SendNextBlock(M, E);
}

// The next Program block, or Start Application after the last.
void TUpgradeCore::SendNextBlock(TMove& M, const TEvent& E)
{
    if (S.ImagePos >= image::ImageSize) {
        S.ImageSent = true;
        SendRequest(M, E, ReqStartApplication);
        M.Show(PanelStatus, "Wait for CRC Check....");
        FDeadline = E.Time + AnswerBound(ReqStartApplication);
        return;
    }
    const int32_t Pos = std::max<int32_t>(S.ImagePos, 0);
    S.LastRequestType = ReqProgram;
    S.Pending.Push({ReqProgram, E.StreamPos, false});
    M.Add(TActionKind::WriteBlock, Pos);
    M.Show(PanelCommand, GetCommandStr(ReqProgram));
    S.ImagePos = std::min(Pos + BlockDataSize, image::ImageSize);
    FDeadline = E.Time + AnswerBound(ReqProgram);
}

// The boot loader has started the application if the image passed its
// check: the application's answer to FW ID is the proof.
void TUpgradeCore::StartConfirming(TMove& M, const TEvent& E)
{
    FData = TConfirmData{};
    AskApplicationAgain(M, E);
    M.Show(PanelStatus, "Confirming the new firmware");
}

// A turn of asking the application: back to 4800 baud and the FW ID command.
void TUpgradeCore::AskApplicationAgain(TMove& M, const TEvent& E)
{
    S.Pending.Clear();
    EnterCommandMode(M);
    TConfirmData& Confirm = std::get<TConfirmData>(FData);
    if (Confirm.Turn > 0 && E.Kind == TEventKind::Frame)
        Confirm.LoaderAnsweredTwice = true;  // the turn's second Poll answered
    ++Confirm.Turn;
    Confirm.Sends = 0;
    Confirm.FwIdAnswer.reset();
    SendFwId(M, E);
}

// The application does not answer: is the boot loader still there?
void TUpgradeCore::AskBootLoader(TMove& M, const TEvent& E)
{
    EnterDataMode(M);
    TConfirmData& Confirm = std::get<TConfirmData>(FData);
    Confirm.Sends = 0;
    Confirm.Answers = 0;
    SendConfirmPoll(M, E);
}

void TUpgradeCore::KeepFwIdAnswer()
{
    TConfirmData& Confirm = std::get<TConfirmData>(FData);
    Confirm.FwIdAnswer = FView.LastReply;
    Confirm.LoaderAnsweredTwice = false;
}

void TUpgradeCore::SendFwId(TMove& M, const TEvent& E)
{
    M.Add(TActionKind::WriteCommand, 0, CmdFwId);
    S.LastCommand = CmdFwId;
    ++std::get<TConfirmData>(FData).Sends;
    FDeadline = E.Time + kFwIdResend;
}

void TUpgradeCore::SendConfirmPoll(TMove& M, const TEvent& E)
{
    SendRequest(M, E, ReqPoll);
    ++std::get<TConfirmData>(FData).Sends;
    FDeadline = E.Time + kConfirmPollWait;
}

}  // namespace control
