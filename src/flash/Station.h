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
#include <string>
#include <vector>

#include "vcl/Dialogs.h"

namespace flash {

enum class TOutcome { Running, Programmed, Failed, TimedOut, Interrupted };

// The upgrade's moment, for display and for the record.
struct TStationView {
    int ComNumber = 0;
    std::string PortText;    // panel 0, as shown ("COM: 3", "COM: busy", ...)
    std::string StatusText;  // panel 1, as shown
    int Percent = 0;         // the progress bar
    int Blocks = 0;          // Program blocks answered, from the progress bar
    TOutcome Outcome = TOutcome::Running;
    std::string ResultText;  // once ended: the window's words for the end
    double Seconds = 0;      // from START to the end, or to now
};

// The status texts after which the window's upgrade stands still until the
// user presses F8: a refused erase or block.
bool IsStopText(const std::string& StatusText);

// Device text made safe for a terminal and a record: bytes outside printable
// ASCII become '?', trailing spaces and NULs go.
std::string Printable(const std::string& Text);

class TStation {
public:
    using Clock = std::chrono::steady_clock;

    explicit TStation(int ComNumber) : FComNumber(ComNumber) {}

    int ComNumber() const { return FComNumber; }

    // START was pressed now.
    void Started();
    // The window's outputs.
    void PanelText(int Index, const std::string& Text);
    void Progress(int Position);
    void Message(const std::string& Text, vcl::TMsgDlgType Type);
    // A handler of the window failed with this message (the window's error
    // box): the upgrade has stopped.
    void HandlerFailed(const std::string& Message);

    bool Ended() const;
    // Gives up on an upgrade that has not ended: TimedOut after Seconds, or
    // Interrupted with the mode the window was in (data mode: the device is
    // in its boot loader). Does nothing once ended.
    void GiveUp(int Seconds);
    void Interrupt(bool DataMode);

    // The port and status texts shown since the last call, in order, each
    // one that differs from the one before it on its panel; then the end.
    // For a display that writes every change.
    std::vector<std::string> TakeChanges();
    TStationView View() const;
    // Seconds since START (0 before it).
    double Elapsed() const;

private:
    void End(TOutcome Outcome, std::string Text);  // lock held
    void NoteChange(const std::string& Text);      // lock held
    double SecondsLocked() const;                  // lock held

    const int FComNumber;
    mutable std::mutex FMutex;
    // Everything below is guarded by FMutex; written by the main thread and
    // the pacing thread, read by the main thread.
    std::string FPortText;
    std::string FStatusText;
    int FPercent = 0;
    bool FEraseConfirmed = false;  // " Flash erase OK" shown
    bool FCrcWait = false;         // every block sent, "Wait for CRC Check...." shown
    TOutcome FOutcome = TOutcome::Running;
    std::string FResultText;
    Clock::time_point FStart{};
    Clock::time_point FEnd{};
    bool FStarted = false;
    std::vector<std::string> FChanges;  // since the last TakeChanges, at most kMaxChanges
};

}  // namespace flash
