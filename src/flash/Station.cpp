#include "flash/Station.h"

#include <algorithm>
#include <utility>

#include "image/WorkingImage.h"
#include "link/Frames.h"

namespace flash {

namespace {

// Panels as the window numbers them.
constexpr int PanelPort = 0;
constexpr int PanelStatus = 1;

const char* const kProgrammedOk = "System Programmed OK";
const char* const kUnableToOpen = "COM: unable to open";

// A port that keeps changing its texts while nobody takes them (a display
// that has stopped) must not grow without bound.
constexpr size_t kMaxChanges = 1000;

constexpr int kAllBlocks = image::ImageSize / devlink::BlockDataSize;

// Program blocks answered when the progress bar shows Percent: the bar is
// set to answered bytes * 100 / image size, rounded down.
int BlocksAt(int Percent)
{
    const int64_t Bytes = (int64_t(Percent) * image::ImageSize + 99) / 100;
    return static_cast<int>((Bytes + devlink::BlockDataSize - 1) / devlink::BlockDataSize);
}

}  // namespace

bool IsStopText(const std::string& StatusText)
{
    static const char* const Texts[] = {"Send Data Fail", "Verify error", "Command 3 Error", "No answer from the device"};
    return std::any_of(std::begin(Texts), std::end(Texts), [&](const char* T) { return StatusText == T; });
}

std::string Printable(const std::string& Text)
{
    std::string Result = Text;
    for (char& C : Result)
        if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) >= 0x7F)
            C = C == '\0' ? ' ' : '?';
    while (!Result.empty() && Result.back() == ' ')
        Result.pop_back();
    while (!Result.empty() && Result.front() == ' ')
        Result.erase(Result.begin());
    return Result;
}

void TStation::Started()
{
    std::lock_guard Lock(FMutex);
    FStart = Clock::now();
    FStarted = true;
}

void TStation::PanelText(int Index, const std::string& Text, const std::string& Reply)
{
    std::lock_guard Lock(FMutex);
    if (FOutcome != TOutcome::Running)
        return;
    if (!Reply.empty())
        FLastReply = Printable(Reply);
    const std::string Shown = Reply.empty() ? Printable(Text) : FLastReply;
    if (Index == PanelPort) {
        if (Shown != FPortText)
            NoteChange(Shown);
        FPortText = Shown;
        if (Shown == kUnableToOpen)
            End(TOutcome::Failed, FOpenFailure.empty() ? Shown : Shown + ": " + FOpenFailure);
    } else if (Index == PanelStatus) {
        if (Shown != FStatusText)
            NoteChange(Shown);
        FStatusText = Shown;
        if (Shown == "Flash erase OK" && !FEraseConfirmed) {
            FEraseConfirmed = true;
            FEraseTime = Clock::now();
        }
        else if (Shown == "Wait for CRC Check....")
            FCrcWait = true;
        if (IsStopText(Shown))
            End(TOutcome::Failed, Shown);
    }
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

void TStation::DataMode(bool InDataMode)
{
    std::lock_guard Lock(FMutex);
    if (FOutcome == TOutcome::Running)
        FDataMode = InDataMode;
}

void TStation::DevicePath(const std::string& Path)
{
    std::lock_guard Lock(FMutex);
    FDevicePath = Path;
}

void TStation::OpenFailure(const std::string& Why)
{
    std::lock_guard Lock(FMutex);
    FOpenFailure = Why;
}

void TStation::Message(const std::string& Text, vcl::TMsgDlgType Type)
{
    std::lock_guard Lock(FMutex);
    if (FOutcome != TOutcome::Running)
        return;
    const std::string Shown = Printable(Text);
    if (Type == vcl::mtInformation && Shown == kProgrammedOk) {
        FPercent = 100;
        End(TOutcome::Programmed, Shown);
    } else if (FStatusText == "Program Fail" || FStatusText.rfind("Command ", 0) == 0) {
        // The status panel says why.
        End(TOutcome::Failed, Shown + " (" + FStatusText + ")");
    } else {
        End(TOutcome::Failed, Shown);
    }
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
    if (FPortText == "COM: busy")
        Text += "; COM: busy";
    if (!Last.empty() && Last != FPortText)
        Text += "; last status: " + Last;
    Text += "; the device is " + DeviceStateLocked();
    End(TOutcome::TimedOut, Text);
}

void TStation::Interrupt(bool DataMode)
{
    std::lock_guard Lock(FMutex);
    if (FOutcome != TOutcome::Running)
        return;
    FDataMode = DataMode;
    std::string Text = "Interrupted: ";
    if (!FStarted || !DataMode)
        Text += "still in command mode, no erase was sent; the firmware is unchanged";
    else if (FCrcWait)
        Text += "the device is " + DeviceStateLocked() + "; run the upgrade again";
    else if (FEraseConfirmed)
        Text += "the device is " + DeviceStateLocked() + "; its firmware is incomplete, run the upgrade again";
    else
        Text += "the device is " + DeviceStateLocked() + "; run the upgrade again";
    End(TOutcome::Interrupted, Text);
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
// told from what the window shows: its texts, its bar and its mode.
void TStation::Describe(TStationView& View) const
{
    View.Name = FName;
    View.DevicePath = FDevicePath;
    View.AllBlocks = kAllBlocks;
    View.Blocks = FCrcWait || FOutcome == TOutcome::Programmed ? kAllBlocks : BlocksAt(FPercent);
    View.BlocksSeconds = FEraseConfirmed ? std::chrono::duration<double>(
                                               (FOutcome == TOutcome::Running ? Clock::now() : FEnd) - FEraseTime)
                                               .count()
                                         : 0;
    View.LastReply = FLastReply;
    View.DeviceState = DeviceStateLocked();
    if (FOutcome == TOutcome::Programmed)
        View.StageText = "Programmed";
    else if (FOutcome != TOutcome::Running)
        View.StageText = "Stopped";
    else if (FPortText.empty() && FStatusText.empty())
        View.StageText = "Opening the port";
    else if (FPortText == "COM: busy")
        View.StageText = "Port busy, trying again";
    else if (FCrcWait)
        View.StageText = "Checking the image and starting the application";
    else if (FEraseConfirmed)
        View.StageText = "Programming block " + std::to_string(std::min(View.Blocks + 1, kAllBlocks)) + " of " +
                         std::to_string(kAllBlocks);
    else if (FDataMode)
        View.StageText = "Erasing the flash";
    else if (FStatusText.rfind("Looking for", 0) == 0)
        View.StageText = FStatusText;
    else
        View.StageText = "Asking the device to enter its boot loader";
}

std::string TStation::DeviceStateLocked() const
{
    const std::string All = std::to_string(kAllBlocks);
    if (FOutcome == TOutcome::Programmed)
        return "running its new firmware";
    if (FPortText == kUnableToOpen)
        return "not reached; its firmware is unchanged";
    if (!FDataMode)
        return "in command mode; its firmware is unchanged";
    if (FCrcWait)
        return "in its boot loader, all " + All + " blocks written, Start Application not answered";
    if (FEraseConfirmed)
        return "in its boot loader, " + std::to_string(BlocksAt(FPercent)) + " of " + All + " blocks written";
    return "in its boot loader, its flash may be erased";
}

}  // namespace flash
