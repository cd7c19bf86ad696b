// The effects the table of moves names: what a move writes to the device,
// shows, and keeps in step in the upgrade state. None of them chooses a
// stage: the table's row does.
#include <algorithm>

#include "control/CoreMove.h"
#include "control/UpgradeCore.h"
#include "image/WorkingImage.h"
#include "link/Frames.h"

namespace control {

using namespace devlink;

void TUpgradeCore::Apply(TEffect Effect, TMove& M, const TEvent& E)
{
    switch (Effect) {
    case TEffect::None: return;
    case TEffect::PollAtOnce: PollAtOnce(M, E); return;
    case TEffect::BootCommand: BootCommand(M, E); return;
    case TEffect::EraseAtOnce:
        S.Pending.AbandonAll();
        FView.Outcome = TOutcome::Running;
        SendErase(M, E);
        return;
    case TEffect::ToDataMode: ToDataMode(M, E); return;
    case TEffect::ToCommandMode: ToCommandMode(M); return;
    case TEffect::WaitForLine: WaitForLine(M, E, false); return;
    case TEffect::WaitForPort: WaitForLine(M, E, true); return;
    case TEffect::LostBeforeConfirmed:
        // A line lost is never a success: what happened to the device
        // meanwhile cannot be known.
        FView.Device = TDeviceState::Unknown;
        Stop(M, "The line was lost before the device confirmed the new firmware", "System Program Fail", true);
        return;
    case TEffect::DeviceLost:
        Stop(M, "The device was lost", "The device was lost: connect it and press START", true);
        return;
    case TEffect::ConfirmAfterLineBack: StartConfirming(M, E); return;
    case TEffect::PollsAfterLineBack:
        // The device said it goes to its boot loader, which may still be
        // starting: the patient Polls go on.
        BeginSearch(E);
        EnterDataMode(M);
        BeginPolls(E);
        return;
    case TEffect::SearchAfterLineBack: BeginSearch(E); LookForBootLoader(M, E); return;
    case TEffect::BootAfterLineBack:
        BeginSearch(E);
        EnterCommandMode(M);
        SendBoot(M, E);
        return;
    case TEffect::LookForBootLoader: LookForBootLoader(M, E); return;
    case TEffect::BootCommandAgain: SendBoot(M, E); return;
    case TEffect::LookForDevice: LookForDevice(M, E); return;
    case TEffect::LookForApplication: LookForApplication(M, E); return;
    case TEffect::EndSearch: EndSearch(M); return;
    case TEffect::GoOffline: GoOffline(M, E); return;
    case TEffect::ReadyToUpgrade: ReadyToUpgrade(M, E); return;
    case TEffect::EnableStart: M.Add(TActionKind::EnableStart, 1); return;
    case TEffect::Succeed: Succeed(M); return;
    default: ApplyTransfer(Effect, M, E); return;
    }
}

void TUpgradeCore::ApplyTransfer(TEffect Effect, TMove& M, const TEvent& E)
{
    switch (Effect) {
    case TEffect::CountDown: --S.UpgradeDelay; return;
    case TEffect::UpgradeCommand:
        M.Add(TActionKind::WriteCommand, 0, CmdUpgrade);
        S.LastCommand = CmdUpgrade;
        S.PaceCount = 0;
        M.Add(TActionKind::EmptyRxBuffer);
        S.UpgradePending = false;
        return;
    case TEffect::UpgradeCommandAgain:
        S.PaceCount = 0;
        M.Add(TActionKind::WriteCommand, 0, CmdUpgrade);
        ++S.ResendCount;
        return;
    case TEffect::GiveUpUpgradeCommand:
        // No answer to the upgrade command: the device may have gone to its
        // boot loader with "GOING OFFLINE" lost on the line.
        EnterDataMode(M);
        S.ResendCount = 0;
        BeginPolls(E);
        return;
    case TEffect::Poll: S.PaceCount = 0; SendPoll(M, E); return;
    case TEffect::FreshPoll: FreshPoll(M, E); return;
    case TEffect::EraseAfterPoll: S.PollAnswered = true; SendErase(M, E); return;
    case TEffect::HoldErase: S.PollAnswered = true; HoldErase(E); return;
    case TEffect::Erase: SendErase(M, E); return;
    case TEffect::WidenQuietWindow: HoldErase(E); return;
    case TEffect::EraseOk: M.Show(PanelStatus, " Flash erase OK"); SendNextBlock(M, E); return;
    case TEffect::EraseRefused: Stop(M, "Send Data Fail", {}, false); return;
    case TEffect::EraseOtherStatus:
        StopWithBox(M, "Erase Flash answered with status " + std::to_string(FFrame.Status));
        return;
    case TEffect::NoEraseAnswer: StopWithBox(M, "No answer to Erase Flash"); return;
    case TEffect::BlockOkNext:
    case TEffect::BlockOkStartApplication: BlockAccepted(M, E); return;
    case TEffect::VerifyError: Stop(M, "Verify error", {}, false); return;
    case TEffect::BlockCommandError: Stop(M, "Command 3 Error", {}, false); return;
    case TEffect::BlockOtherStatus:
        StopWithBox(M, "Program answered with status " + std::to_string(FFrame.Status));
        return;
    case TEffect::NoBlockAnswer:
        StopWithBox(M, "No answer to Program block " + std::to_string(S.ImagePos / BlockDataSize) + " of " +
                           std::to_string(FView.BlocksTotal));
        return;
    default: ApplyConfirm(Effect, M, E); return;
    }
}

void TUpgradeCore::ApplyConfirm(TEffect Effect, TMove& M, const TEvent& E)
{
    switch (Effect) {
    case TEffect::StartApplicationOk:
        // The boot loader hands over to the application.
        FHeard = THeard::Application;
        StartConfirming(M, E);
        return;
    // The device refused the image: it stays in its boot loader, and F8
    // runs the transfer again.
    case TEffect::StartCommandError: Stop(M, "Command 4 Error", "System Program Fail", false); return;
    case TEffect::ProgramFail: Stop(M, "Program Fail", "System Program Fail", false); return;
    case TEffect::StartOtherStatus:
        // The box alone, as for the other refusals' boxes; the reason stays
        // in the view for the records and corlith-flash's end line.
        Stop(M, "Start Application answered with status " + std::to_string(FFrame.Status), "System Program Fail",
             false, false);
        return;
    case TEffect::ConfirmAfterStart:
        // The device's check may take longer than the bound, or its answer
        // was lost: only the device can say whether it took the image.
        StartConfirming(M, E);
        return;
    case TEffect::FwIdAnswerAskAgain:
        // One answer could be a stray text, or a damaged one whose sum
        // still holds: the application asked again must say the same.
        KeepFwIdAnswer();
        SendFwId(M, E);
        return;
    case TEffect::KeepFwIdAnswer: KeepFwIdAnswer(); return;
    case TEffect::FwIdAgain: SendFwId(M, E); return;
    case TEffect::AskBootLoader: AskBootLoader(M, E); return;
    case TEffect::ConfirmPoll: SendConfirmPoll(M, E); return;
    case TEffect::CountAnswerPollAgain:
        // One answer could still be a late one of the transfer's (Start
        // Application's own, after a long check): a second Poll must be
        // answered too.
        ++std::get<TConfirmData>(FData).Answers;
        SendConfirmPoll(M, E);
        return;
    case TEffect::AskApplicationAgain: AskApplicationAgain(M, E); return;
    case TEffect::StayedInBootLoader:
        S.Pending.Clear();
        FView.Device = TDeviceState::BootLoaderErased;
        Stop(M, "The device stayed in its boot loader", "System Program Fail", true);
        return;
    case TEffect::NotConfirmed: {
        // A boot loader heard only once in a turn may have been a late
        // answer of the transfer's (Start Application's own, the device
        // then handing over): answering no Poll of the last turn, it has
        // left, and the line ends at 4800 where the application listens.
        // One that answered both Polls of a turn, or a Poll of the last,
        // keeps the line at 38400.
        const TConfirmData& Confirm = std::get<TConfirmData>(FData);
        S.Pending.Clear();
        LeaveLineIn(M, Confirm.Answers > 0 || Confirm.LoaderAnsweredTwice ? 1 : 0);
        FView.Device = TDeviceState::Unknown;
        Stop(M, "No answer after Start Application: the device could not be confirmed", "System Program Fail",
             true);
        return;
    }
    default: return;
    }
}

}  // namespace control
