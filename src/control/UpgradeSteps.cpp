// The steps the effects are made of: the mode switches, the requests and
// commands with the upgrade state they keep in step, the ends.
#include <algorithm>

#include "control/CoreMove.h"
#include "control/UpgradeCore.h"
#include "image/WorkingImage.h"
#include "link/Frames.h"

namespace control {

using namespace devlink;

void TUpgradeCore::BeginSearch(const TEvent& E)
{
    FSearch = {};
    FSearch.Began = E.Time;
    ArmSearchBound(E);
}

void TUpgradeCore::ArmSearchBound(const TEvent& E)
{
    if (!FSearch.Began) {
        FSearch = {};
        FSearch.Began = E.Time;
    }
    FDeadline = *FSearch.Began + kSearchBound;
}

// START and F8: whatever the transfer under way waited for is abandoned; its
// answers still come off the pending list in order, and move nothing.
void TUpgradeCore::Restart(const TEvent& E)
{
    S.Pending.AbandonAll();
    FView.Outcome = TOutcome::Running;
    FView.Reason.clear();
    FView.BlocksWritten = 0;
    BeginSearch(E);
}

void TUpgradeCore::BootCommand(TMove& M, const TEvent& E)
{
    Restart(E);
    if (S.ProgrammerStatus == 1)
        EnterCommandMode(M);
    SendBoot(M, E);
}

// The device answered as a boot loader (or said it goes there). A boot
// command would reach it at the wrong rate, as garbage: the question a boot
// loader understands is a Poll, at once.
void TUpgradeCore::PollAtOnce(TMove& M, const TEvent& E)
{
    Restart(E);
    S.PollAnswered = false;
    S.PaceCount = 0;
    BeginPolls(E);
    SendPoll(M, E);
}

void TUpgradeCore::SendBoot(TMove& M, const TEvent& E)
{
    M.Add(TActionKind::WriteCommand, 0, CmdStartBoot);
    S.LastCommand = CmdStartBoot;
    S.PollAnswered = false;
    if (FSearch.BootCommands > 0)
        M.Show(PanelStatus, "Looking for the device");
    ++FSearch.BootCommands;
    TBootData Boot;
    Boot.Wait.Begin(E.Time);
    Boot.RepliesAtSend = FReplyFrames;
    FData = Boot;
}

void TUpgradeCore::EnterDataMode(TMove& M)
{
    S.ProgrammerStatus = 1;
    M.Add(TActionKind::SetMode, 1);
    S.PaceCount = 0;
    S.LastCommand = 255;
    M.Add(TActionKind::EmptyRxBuffer);
    S.PollAnswered = false;
}

void TUpgradeCore::EnterCommandMode(TMove& M)
{
    S.ProgrammerStatus = 0;
    M.Add(TActionKind::SetMode, 0);
    S.PaceCount = 0;
    M.Add(TActionKind::EmptyRxBuffer);
}

// An end with nothing more to ask leaves the line at the rate where the
// device was last heard (4800 when nothing was). A device heard at 4800
// after "GOING OFFLINE" is left there; one whose last word was "GOING
// OFFLINE" is left at 38400, even if it came back to 4800 once before: its
// boot loader may yet come.
void TUpgradeCore::LeaveLineWhereHeard(TMove& M)
{
    LeaveLineIn(M, FHeard == THeard::GoingOffline || FHeard == THeard::BootLoader ? 1 : 0);
}

void TUpgradeCore::LeaveLineIn(TMove& M, int Mode)
{
    if (S.ProgrammerStatus == Mode)
        return;
    if (Mode == 1)
        EnterDataMode(M);
    else
        EnterCommandMode(M);
}

void TUpgradeCore::BeginPolls(const TEvent& E)
{
    TPollData Polls;
    Polls.Wait.Begin(E.Time);
    FData = Polls;
}

// Nothing answered the boot command: the device may be in its boot loader.
void TUpgradeCore::LookForBootLoader(TMove& M, const TEvent& E)
{
    EnterDataMode(M);
    M.Show(PanelStatus, "Looking for the boot loader");
    BeginPolls(E);
    SendPoll(M, E);
}

// The patient Polls have gone unanswered for a while: the device may be back
// in its application (it reset, or said "GOING OFFLINE" and stayed), which
// listens at 4800. A boot command asks it; unanswered, the Polls go on.
void TUpgradeCore::LookForApplication(TMove& M, const TEvent& E)
{
    FSearch.LookedFromPatientPolls = true;
    LookForDevice(M, E);
}

void TUpgradeCore::LookForDevice(TMove& M, const TEvent& E)
{
    S.PaceCount = 0;
    S.Pending.Clear();
    EnterCommandMode(M);
    SendBoot(M, E);
}

// Nothing was written to the device's flash: no box, START is the way on.
void TUpgradeCore::EndSearch(TMove& M)
{
    S.Pending.Clear();
    LeaveLineWhereHeard(M);
    // A device that said "GOING OFFLINE" and was heard at 4800 since (back
    // in its application) still said it: the boot loader is what never came.
    const bool SaidOffline = FHeard == THeard::GoingOffline || (FHeard == THeard::Application && FSearch.SaidOffline);
    const char* Reason = SaidOffline                      ? "The device said GOING OFFLINE but its boot loader did not answer"
                         : FHeard == THeard::Application ? "The device did not go offline"
                                                          : "No answer from the device";
    Stop(M, Reason, {}, true);
}

void TUpgradeCore::GoOffline(TMove& M, const TEvent& E)
{
    if (!UpgradeRunning(FStage))
        FView.Outcome = TOutcome::Running;
    EnterDataMode(M);
    M.Show(PanelStatus, "Status: Data");
    M.ShowReply(S.ReplyText);
    M.Add(TActionKind::EnableStart, 0);
    FView.Device = TDeviceState::Unknown;
    BeginPolls(E);
    ArmSearchBound(E);
    FSearch.SaidOffline = true;
}

void TUpgradeCore::ReadyToUpgrade(TMove& M, const TEvent& E)
{
    if (!UpgradeRunning(FStage))
        FView.Outcome = TOutcome::Running;
    ArmSearchBound(E);
    S.UpgradeDelay = 2;
    S.UpgradePending = true;
    M.ShowReply(S.ReplyText);
}

// Switch Status to data mode: the Polls follow, as after the give-up on the
// upgrade command.
void TUpgradeCore::ToDataMode(TMove& M, const TEvent& E)
{
    S.Pending.Clear();
    S.ProgrammerStatus = 1;
    M.Add(TActionKind::SetMode, 1);
    S.PaceCount = 0;
    BeginPolls(E);
    BeginSearch(E);
}

void TUpgradeCore::ToCommandMode(TMove& M)
{
    S.Pending.Clear();
    FDeadline.reset();
    FSearch.Began.reset();
    S.ProgrammerStatus = 0;
    M.Add(TActionKind::SetMode, 0);
}

// The port closed for the dialog waits for as long as the dialog is open; a
// line lost, for kLineDownBound.
void TUpgradeCore::WaitForLine(TMove& M, const TEvent& E, bool ByUser)
{
    FData = TLineDownData{FStage};
    FSearch.Began.reset();
    FDeadline.reset();
    if (ByUser) {
        M.Show(PanelStatus, "Waiting for the serial port");
        return;
    }
    M.Show(PanelStatus, "The line was lost; waiting for the device");
    FDeadline = E.Time + kLineDownBound;
}

void TUpgradeCore::Succeed(TMove& M)
{
    S.Pending.Clear();
    FDeadline.reset();
    FSearch.Began.reset();
    FView.Outcome = TOutcome::Programmed;
    FView.Device = TDeviceState::Application;
    M.Show(PanelStatus, "Programmed OK");
    M.Add(TActionKind::Progress, 0);
    M.Add(TActionKind::EnableStart, 1);
    M.Box = TAction{TActionKind::Box, 0, 0, "System Programmed OK"};
}

void TUpgradeCore::Stop(TMove& M, const std::string& Reason, const std::string& BoxText, bool StartEnabled,
                        bool ShowReason)
{
    FDeadline.reset();
    FSearch.Began.reset();
    FView.Outcome = TOutcome::Failed;
    FView.Reason = Reason;
    if (ShowReason)
        M.Show(PanelStatus, Reason);
    if (StartEnabled)
        M.Add(TActionKind::EnableStart, 1);
    if (!BoxText.empty())
        M.Box = TAction{TActionKind::Box, 0, 1, BoxText};
}

void TUpgradeCore::StopWithBox(TMove& M, const std::string& Reason)
{
    Stop(M, Reason, Reason + ": press START to program the device again", true);
}

}  // namespace control
