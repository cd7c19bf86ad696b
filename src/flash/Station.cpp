#include "flash/Station.h"

#include <algorithm>
#include <utility>

#include "control/Panels.h"
#include "control/UpgradeWords.h"
#include "flash/NextStep.h"
#include "image/WorkingImage.h"
#include "link/EscapedText.h"
#include "link/Frames.h"

namespace flash {

namespace {

using control::kPanelPort;
using control::kPanelStatus;

const char* const kProgrammedOk = "System Programmed OK";

// A port that keeps changing its texts while nobody takes them (a display
// that has stopped) must not grow without bound.
constexpr size_t kMaxChanges = 1000;

}  // namespace

std::string Printable(const std::string& Text)
{
    const size_t First = Text.find_first_not_of(' ');
    const size_t Last = Text.find_last_not_of(std::string(" \0", 2));
    if (First == std::string::npos || Last == std::string::npos || Last < First)
        return {};
    return devlink::EscapedText(Text.substr(First, Last - First + 1));
}

std::string FirmwareText(const std::string& Text)
{
    const size_t Last = Text.find_last_not_of(std::string(" \t\r\n\v\f\0", 7));
    return Last == std::string::npos ? std::string() : Text.substr(0, Last + 1);
}

std::string FirmwareShown(const std::string& Text)
{
    return devlink::EscapedText(FirmwareText(Text));
}

void TStation::Started()
{
    std::lock_guard Lock(FMutex);
    FStart = Clock::now();
    FStarted = true;
}

void TStation::PanelText(int Index, const std::string& Text)
{
    std::lock_guard Lock(FMutex);
    if (FOutcome != TOutcome::Running)
        return;
    std::string& Panel = Index == kPanelPort ? FPortText : FStatusText;
    if (Index != kPanelPort && Index != kPanelStatus)
        return;
    const std::string Shown = Printable(Text);
    if (Index == kPanelStatus) {
        FStatusIsReply = !FReplyBuffer.empty() && Shown == FReplyBuffer;
        FReplyBuffer.clear();
        if (FStatusIsReply)
            return;  // the reply as received comes with the core's view
    }
    if (Shown != Panel)
        NoteChange(Shown);
    Panel = Shown;
}

void TStation::DeviceReplyShown(const std::string& Text)
{
    std::lock_guard Lock(FMutex);
    FReplyBuffer = Printable(Text);
}

void TStation::Upgrade(const control::TUpgradeView& View)
{
    std::lock_guard Lock(FMutex);
    if (FOutcome != TOutcome::Running)
        return;
    if (!FProgramming && View.Stage == control::TStage::Programming) {
        FProgramming = true;
        FEraseTime = Clock::now();
    }
    using control::TStage;
    if (View.Stage == TStage::Confirming || View.Stage == TStage::ConfirmPolling)
        FStartAnswered = true;
    // The stage the line was lost in, for as long as the upgrade waits for
    // the line or has stopped for its loss.
    if (View.Stage == TStage::LineDown) {
        if (FUpgrade.Stage != TStage::LineDown)
            FLostIn = FUpgrade.Stage;
    } else if (View.Stage != TStage::Stopped) {
        FLostIn.reset();
    }
    FUpgrade = View;
    // Each reply once, as received; while the window shows its reply
    // buffer, the status is that reply.
    const std::string Reply = Printable(View.LastReply);
    if (View.Replies != FRepliesShown) {
        FRepliesShown = View.Replies;
        if (!Reply.empty())
            NoteChange(Reply);
    }
    if (FStatusIsReply && !Reply.empty())
        FStatusText = Reply;
    if (View.Outcome == control::TOutcome::Programmed) {
        // The application's answer to FW ID confirmed the firmware: its
        // reply is the one evidence of which firmware runs.
        FFwIdReply = View.LastReply;
        FFwIdReceived = true;
        // The whole reply is the firmware's name: "2.07" is not "12.07"
        // nor "2.07 b00". Trailing white space, NULs and a CR (a version
        // file written on Windows) count on neither side.
        if (!FExpectedFirmware.empty() && FirmwareText(View.LastReply) != FirmwareText(FExpectedFirmware)) {
            End(TOutcome::Failed, "the device answered FW ID \"" + FirmwareShown(View.LastReply) + "\", expected \"" +
                                      FirmwareShown(FExpectedFirmware) + "\"");
            return;
        }
        FPercent = 100;
        End(TOutcome::Programmed, FBoxText.empty() ? kProgrammedOk : FBoxText);
    } else if (View.Outcome == control::TOutcome::Failed) {
        const std::string Reason = Printable(View.Reason);
        End(TOutcome::Failed, (FBoxText.empty() || FBoxText == Reason || FBoxText.rfind(Reason, 0) == 0
                                   ? Reason
                                   : FBoxText + " (" + Reason + ")") +
                                  "; " + NextStep(View));
    }
}

void TStation::NotOpened()
{
    std::lock_guard Lock(FMutex);
    if (FOutcome == TOutcome::Running)
        End(TOutcome::Failed, FOpenFailure.empty() ? FPortText : FPortText + ": " + FOpenFailure);
}

void TStation::Progress(int Position)
{
    std::lock_guard Lock(FMutex);
    if (FOutcome != TOutcome::Running)
        return;
    // The window sets the bar back to 0 once the device is programmed; the
    // display keeps the last progress.
    if (Position > 0)
        FPercent = Position;
}

void TStation::DevicePath(const std::string& Path)
{
    std::lock_guard Lock(FMutex);
    FDevicePath = Path;
}

void TStation::ExpectFirmware(const std::string& Text)
{
    std::lock_guard Lock(FMutex);
    FExpectedFirmware = Text;
}

void TStation::RequestWritten(int Type, int Block)
{
    std::lock_guard Lock(FMutex);
    FLastRequest = Type;
    if (Type == devlink::ReqProgram)
        FLastBlock = Block;
    if (Type == devlink::ReqEraseFlash) {
        FEraseWritten = true;
        FLastBlock = 0;  // a transfer begins afresh
    }
}

void TStation::OpenFailure(const std::string& Why)
{
    std::lock_guard Lock(FMutex);
    FOpenFailure = devlink::EscapedText(Why);  // it may quote the device path given
}

void TStation::Message(const std::string& Text, vcl::TMsgDlgType)
{
    // The box comes before the view that ends the upgrade: its words are
    // the end's.
    std::lock_guard Lock(FMutex);
    if (FOutcome == TOutcome::Running)
        FBoxText = Printable(Text);
}

void TStation::HandlerFailed(const std::string& Message)
{
    std::lock_guard Lock(FMutex);
    if (FOutcome == TOutcome::Running)
        End(TOutcome::Failed, Printable(Message));
}

bool TStation::Ended() const
{
    std::lock_guard Lock(FMutex);
    return FOutcome != TOutcome::Running;
}

void TStation::GiveUp(int Seconds)
{
    std::lock_guard Lock(FMutex);
    if (FOutcome != TOutcome::Running)
        return;
    std::string Text = "No result within " + std::to_string(Seconds) + " s";
    const std::string& Last = FStatusText.empty() ? FPortText : FStatusText;
    if (FUpgrade.Stage == control::TStage::LineDown && !FPortText.empty())
        Text += "; " + FPortText;
    if (!Last.empty() && Last != FPortText)
        Text += "; last status: " + Last;
    Text += "; the device is " + DeviceStateLocked();
    End(TOutcome::TimedOut, Text);
}

void TStation::Interrupt()
{
    std::lock_guard Lock(FMutex);
    if (FOutcome != TOutcome::Running)
        return;
    End(TOutcome::Interrupted, "Interrupted: " + control::InterruptedWords(FUpgrade, Seen()));
}

void TStation::End(TOutcome Outcome, std::string Text)
{
    FOutcome = Outcome;
    FResultText = std::move(Text);
    FEnd = Clock::now();
    // The end, unless the panel that ended it has just said the same.
    if (FResultText != FStatusText && FResultText != FPortText)
        NoteChange(FResultText);
}

void TStation::NoteChange(const std::string& Text)
{
    if (FChanges.size() < kMaxChanges && !Text.empty())
        FChanges.push_back(Text);
}

std::vector<std::string> TStation::TakeChanges()
{
    std::lock_guard Lock(FMutex);
    return std::exchange(FChanges, {});
}

double TStation::SecondsLocked() const
{
    if (!FStarted)
        return 0;
    const Clock::time_point Until = FOutcome == TOutcome::Running ? Clock::now() : FEnd;
    return std::chrono::duration<double>(Until - FStart).count();
}

double TStation::Elapsed() const
{
    std::lock_guard Lock(FMutex);
    return SecondsLocked();
}

TStationView TStation::View() const
{
    std::lock_guard Lock(FMutex);
    TStationView View;
    View.ComNumber = FComNumber;
    View.PortText = FPortText;
    View.StatusText = FStatusText;
    View.Percent = FPercent;
    View.Outcome = FOutcome;
    View.ResultText = FResultText;
    View.Seconds = SecondsLocked();
    Describe(View);
    return View;
}

// The one place where the stage, the blocks and the device's state are
// told, from the upgrade core's view.
void TStation::Describe(TStationView& View) const
{
    using control::TStage;
    View.Name = FName;
    View.DevicePath = FDevicePath;
    View.AllBlocks = control::AllBlocks(FUpgrade);
    View.Blocks = FOutcome == TOutcome::Programmed ? View.AllBlocks : FUpgrade.BlocksWritten;
    View.BlocksSeconds =
        FProgramming
            ? std::chrono::duration<double>((FOutcome == TOutcome::Running ? Clock::now() : FEnd) - FEraseTime).count()
            : 0;
    View.LastReply = Printable(FUpgrade.LastReply);
    View.FwIdReply = FFwIdReply;
    View.FwIdReceived = FFwIdReceived;
    View.LineDown = FUpgrade.Stage == TStage::LineDown;
    View.DeviceState = DeviceStateLocked();
    if (FOutcome == TOutcome::Programmed) {
        View.StageText = "Programmed";
        return;
    }
    if (FOutcome != TOutcome::Running) {
        View.StageText = "Stopped";
        return;
    }
    View.StageText = control::StageWords(FUpgrade, Seen());
}

control::TUpgradeSeen TStation::Seen() const
{
    control::TUpgradeSeen Seen;
    Seen.Started = FStarted;
    Seen.Programming = FProgramming;
    Seen.EraseWritten = FEraseWritten;
    Seen.LastRequest = FLastRequest;
    Seen.LastBlock = FLastBlock;
    Seen.LostIn = FLostIn;
    Seen.StartAnswered = FStartAnswered;
    if (FUpgrade.Outcome == control::TOutcome::Programmed && FOutcome != TOutcome::Programmed)
        Seen.OtherFirmware = FirmwareShown(FFwIdReply);
    return Seen;
}

std::string TStation::DeviceStateLocked() const
{
    return control::DeviceWords(FUpgrade, Seen());
}

}  // namespace flash
