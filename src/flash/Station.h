// One port's upgrade as corlith-flash follows it: what the window would show
// (its port and status panels, its progress bar, its message box) and how
// the upgrade ended, told in the window's own words.
//
// Thread-safety: the window's outputs arrive from whichever thread sets them
// (the main thread, the pacing thread); every member takes the station's
// lock. The station never touches the form.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/UpgradeCore.h"
#include "control/UpgradeWords.h"
#include "vcl/Dialogs.h"

namespace flash {

enum class TOutcome { Running, Programmed, Failed, TimedOut, Interrupted };

// The upgrade's moment, for display and for the record.
struct TStationView {
    int ComNumber = 0;
    std::string Name;        // as named on the command line: "COM3", "/dev/ttyUSB0"
    std::string DevicePath;  // the device the port opens ("" before it is known)
    std::string PortText;    // panel 0, as shown ("COM: 3", "COM: busy", ...)
    bool LineDown = false;   // the line has gone; the port is tried again
    std::string StatusText;  // panel 1, as shown; a device reply as received
    int Percent = 0;         // the progress bar
    int Blocks = 0;          // Program blocks answered
    int AllBlocks = 0;       // blocks in the image
    double BlocksSeconds = 0;  // since the erase was confirmed (the blocks' time)
    std::string StageText;   // the upgrade's stage in plain words ("Programming block 17 of 40")
    std::string DeviceState; // where the device is ("in its boot loader, 11 of 40 blocks written")
    std::string LastReply;   // the device's last text reply as received ("" when none)
    // The application's reply to FW ID that confirmed the new firmware, its
    // bytes as received; FwIdReceived false when none came.
    std::string FwIdReply;
    bool FwIdReceived = false;
    TOutcome Outcome = TOutcome::Running;
    std::string ResultText;  // once ended: the window's words for the end
    double Seconds = 0;      // from START to the end, or to now
};

// Device text made safe for a terminal and a record: leading spaces and
// trailing spaces and NULs go, the rest is escaped (devlink::EscapedText).
std::string Printable(const std::string& Text);

// A firmware's name as --expect-fw compares it, of the device's FW ID reply
// or of the argument: the text without its trailing white space, NULs and
// CRs.
std::string FirmwareText(const std::string& Text);
// That text escaped, as the end words quote it (a leading space shows).
std::string FirmwareShown(const std::string& Text);

class TStation {
public:
    using Clock = std::chrono::steady_clock;

    explicit TStation(int ComNumber, std::string Name = {})
        : FComNumber(ComNumber), FName(Name.empty() ? "COM" + std::to_string(ComNumber) : std::move(Name))
    {
    }

    int ComNumber() const { return FComNumber; }

    // START was pressed now.
    void Started();
    // The window's panel texts, for the display: shown, never read for the
    // upgrade's course.
    void PanelText(int Index, const std::string& Text);
    // The next status text is the device's reply buffer as the window shows
    // it (the last reply over what earlier ones left: "GOING OFFLINEADE"):
    // not a change of its own, the reply as received is shown instead.
    void DeviceReplyShown(const std::string& Text);
    // The upgrade core's view: its stage, the blocks written, the outcome and
    // where the device was left. The one input that decides how the port
    // ends.
    void Upgrade(const control::TUpgradeView& View);
    // START found the port closed and could not open it: the upgrade did not
    // begin.
    void NotOpened();
    void DevicePath(const std::string& Path);
    // Success then requires the FW ID reply to be Text, as FirmwareText
    // compares them (empty: any reply).
    void ExpectFirmware(const std::string& Text);
    // A data-mode request has been written to the line: its type and, for a
    // Program block, its number from 1. What the end words may claim went
    // out. Any thread.
    void RequestWritten(int Type, int Block);
    // Why the port could not be opened, told before the window shows
    // "COM: unable to open"; the end then says it.
    void OpenFailure(const std::string& Why);
    void Progress(int Position);
    void Message(const std::string& Text, vcl::TMsgDlgType Type);
    // A handler of the window failed with this message (the window's error
    // box): the upgrade has stopped.
    void HandlerFailed(const std::string& Message);

    bool Ended() const;
    // Gives up on an upgrade that has not ended: TimedOut after Seconds, or
    // Interrupted; each says where the core last knew the device. Does
    // nothing once ended.
    void GiveUp(int Seconds);
    void Interrupt();

    // The port and status texts shown since the last call, in order, each
    // one that differs from the one before it on its panel; then the end.
    // For a display that writes every change.
    std::vector<std::string> TakeChanges();
    TStationView View() const;
    // Seconds since START (0 before it).
    double Elapsed() const;

private:
    void End(TOutcome Outcome, std::string Text);  // lock held
    void Describe(TStationView& View) const;       // lock held
    std::string DeviceStateLocked() const;         // lock held
    control::TUpgradeSeen Seen() const;            // lock held
    void NoteChange(const std::string& Text);      // lock held
    double SecondsLocked() const;                  // lock held

    const int FComNumber;
    const std::string FName;
    mutable std::mutex FMutex;
    // Everything below is guarded by FMutex; written by the main thread and
    // the pacing thread, read by the main thread.
    std::string FPortText;
    std::string FStatusText;
    std::string FReplyBuffer;     // the device's reply buffer, as last shown
    bool FStatusIsReply = false;  // FStatusText is that buffer
    uint32_t FRepliesShown = 0;   // the core's count of replies as of the last one shown
    int FPercent = 0;
    control::TUpgradeView FUpgrade;  // the core's last view
    bool FProgramming = false;       // the first Program block has gone out
    Clock::time_point FEraseTime{};  // when it did
    std::string FBoxText;            // the last message box
    std::string FDevicePath;
    std::string FExpectedFirmware;   // --expect-fw; empty: any FW ID reply
    std::string FFwIdReply;          // the FW ID reply that confirmed the firmware
    bool FFwIdReceived = false;
    // The last data-mode request written (-1 none yet), the last Program
    // block written since the last Erase Flash (1..40; 0 none), whether an
    // Erase Flash has gone out.
    int FLastRequest = -1;
    int FLastBlock = 0;
    bool FEraseWritten = false;
    std::optional<control::TStage> FLostIn;  // the stage the line was lost in (control::TUpgradeSeen)
    bool FStartAnswered = false;             // confirming began: Start Application answered OK
    std::string FOpenFailure;
    TOutcome FOutcome = TOutcome::Running;
    std::string FResultText;
    Clock::time_point FStart{};
    Clock::time_point FEnd{};
    bool FStarted = false;
    std::vector<std::string> FChanges;  // since the last TakeChanges, at most kMaxChanges
};

}  // namespace flash
