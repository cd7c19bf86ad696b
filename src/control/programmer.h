// TForm1: the main window, program start and the upgrade controller.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control/UpgradeState.h"
#include "image/WorkingImage.h"
#include "link/Link.h"
#include "vcl/Forms.h"
#include "vcl/SyncObjs.h"

namespace vcl {
class TBevel;
class TButton;
class TMainMenu;
class TMenuItem;
class TOpenDialog;
class TProgressBar;
class TSaveDialog;
class TStatusBar;
class TTimer;
}  // namespace vcl

namespace serial {
class TComPort;
class TForm2;
}

namespace image {
class TSRecordLoader;
}

namespace control {

class Timer;

// Longest a boot loader is taken to need for an answer. The erase that waits
// for the answers to earlier Polls goes out once this has passed, however
// often answers keep coming.
constexpr std::chrono::steady_clock::duration kLateAnswerBound = std::chrono::seconds(6);
// Ticks without any answer after which Polls still pending count as ignored
// (a boot loader that was still booting): two, so that at least one whole
// tick of quiet lies between the last answer and the erase.
constexpr int kEraseQuietTicks = 2;
// A boot command without a reply for this many ticks: the device may be in
// its boot loader already (an upgrade cut short), so the tool polls there.
constexpr int kBootReplyTicks = 2;
// And never sooner than this after the boot command: a reply takes about
// 0.1 s at 4800 baud, and a tick can be shorter than that (a test's).
constexpr std::chrono::steady_clock::duration kBootReplyMinWait = std::chrono::seconds(1);
// Polls without any answer after which the tool looks for the device's
// application at 4800 baud again (its boot loader may ignore a few while it
// boots, and is found again on the next round).
constexpr int kPollsBeforeCommandMode = 3;
// And never sooner than this after the first of them.
constexpr std::chrono::steady_clock::duration kPollSilenceMin = std::chrono::seconds(3);
// Boot commands left without a reply, each followed by Polls at 38400, before
// the tool stops looking and says so.
constexpr int kSearchRounds = 3;
// The confirmation window after Start Application's answer: twice the
// longest turnaround of the transfer, at least kConfirmQuietMin and at most
// kLateAnswerBound.
constexpr std::chrono::steady_clock::duration kConfirmQuietMin = std::chrono::milliseconds(300);

// "Status: Command" for 0, "Status: Data" for 1, empty otherwise.
std::string ProgrammerStatusStr(uint8_t Status);

class TForm1 : public vcl::TForm {
public:
    explicit TForm1(vcl::TComponent* AOwner);
    ~TForm1() override;

    // Components, in the order of the stored layout.
    vcl::TBevel* Bevel1;
    vcl::TStatusBar* StatusBar1;
    vcl::TProgressBar* ProgressBar1;
    vcl::TButton* Button1;
    vcl::TOpenDialog* OpenDialog1;
    vcl::TSaveDialog* SaveDialog1;
    vcl::TMainMenu* MainMenu1;
    vcl::TMenuItem* File1;
    vcl::TMenuItem* Open1;
    vcl::TMenuItem* Save1;
    vcl::TMenuItem* Commands2;
    vcl::TMenuItem* SendProgram2;
    vcl::TMenuItem* StartBootSequence1;
    vcl::TMenuItem* SwitchStatus1;
    vcl::TMenuItem* FWID1;
    vcl::TMenuItem* est1;
    vcl::TMenuItem* SerialPort1;
    serial::TComPort* ComPort1 = nullptr;  // created by Init
    vcl::TTimer* Timer1;
    vcl::TTimer* Timer2;
    // One shot: ends the confirmation window after Start Application.
    vcl::TTimer* ConfirmTimer;

    // Creation and destruction handlers.
    void Init(vcl::TObject* Sender);
    void CloseAll(vcl::TObject* Sender);

    // The upgrade controller.
    void Button1Click(vcl::TObject* Sender);
    void StartBootSequence1Click(vcl::TObject* Sender);
    void SwitchStatus1Click(vcl::TObject* Sender);
    void SendCode(vcl::TObject* Sender);
    void SendPoll(vcl::TObject* Sender);
    void FWID1Click(vcl::TObject* Sender);
    void est1Click(vcl::TObject* Sender);
    void Rx(vcl::TObject* Sender, int32_t InQue);
    void DisplayCmdErr(int Number);

    // Timers.
    void Timeout(vcl::TObject* Sender);
    void SytemTest(vcl::TObject* Sender);

    // The Serial Port menu command, and the dialog it shows (wired at start).
    void PortSetup(vcl::TObject* Sender);
    void SetPortDialog(serial::TForm2* Dialog) { FPortDialog = Dialog; }

    // The switched-off File menu.
    void Open1Click(vcl::TObject* Sender);
    void Converti();
    void Save1Click(vcl::TObject* Sender);

    // The pacing thread's reopen step, run on the main thread: closes a port
    // whose event thread has died, then opens a closed port, showing
    // "COM: <n>" or "COM: busy".
    void ReopenPort();
    // The pacing thread's look at an erase that waits for late answers, run
    // on the main thread on each tick: after kEraseQuietTicks without an
    // answer (or kLateAnswerBound), what is still pending counts as lost and
    // the erase goes out.
    void EraseAfterLateAnswers();
    // The pacing thread's search, run on the main thread. A boot command
    // left without a reply for kBootReplyTicks: data mode at 38400 baud and
    // a Poll, as after "GOING OFFLINE" (or, after kSearchRounds, the search
    // ends with "No answer from the device").
    void LookForBootLoader();
    // kPollsBeforeCommandMode Polls without an answer: command mode at 4800
    // baud and the boot command, as after START.
    void LookForApplication();
    // The confirmation window of a Start Application answered with status
    // 0, as the window's length for this transfer.
    std::chrono::milliseconds ConfirmWindow() const;
    // The pacing thread's give-up on the upgrade command: data mode at 38400
    // baud, unless "GOING OFFLINE" has switched already. One step under the
    // link lock. Any thread.
    void GiveUpOnUpgradeCommand();
    // A port error that the pacing thread's steps raised: the port is closed
    // so that the next tick reopens it. Main thread.
    void PortFailed(const std::string& Message);

    // The upgrade state and the link that the routines work on.
    TUpgradeState& State() { return *FState; }
    image::TImageState& Image() { return *FImage; }
    devlink::TLink& Link() { return *FLink; }
    vcl::TManualResetEvent TickEvent;
    // Told every status panel text the window sets, from the thread that
    // sets it (an observer such as a test or a log); set before Init.
    std::function<void(int Index, const std::string& Text)> PanelTextObserver;
    std::unique_ptr<Timer> PacingThread;

protected:
    void DoCreate() override;
    void DoDestroy() override;

private:
    void HandleResponse();
    void HandleReply();
    // A Poll has been answered: the erase goes out now when nothing else can
    // still be answered, else once the answers are in or the bound passed.
    void EraseWhenLineClear();
    // Start Application's answer, also when F8 or START has come since it
    // was sent: a failure is told at once, a success after the confirmation
    // window.
    void StartApplicationAnswered(uint8_t Status);
    // Ends the confirmation window: the success when the line stayed quiet,
    // "System Program Fail" when one more answer came.
    void EndConfirmation(bool Quiet);
    // Opens the port when it is not connected and shows "COM: <n>"; raises
    // the port's error when the open fails.
    void OpenPortIfClosed();
    // Empties the raw receive buffer, starts the image from its first byte,
    // opens the port if needed and sends Request (a Poll or the erase).
    void StartTransfer(uint8_t Request);
    // Data mode at 38400 baud, as after "GOING OFFLINE": no command
    // outstanding, the pacing count and the raw receive buffer emptied.
    void EnterDataMode();
    void SetPanel(int Index, const std::string& Text);
    void StopPacingThread();

    std::unique_ptr<TUpgradeState> FState;
    std::unique_ptr<image::TImageState> FImage;
    std::unique_ptr<devlink::TLink> FLink;
    std::unique_ptr<image::TSRecordLoader> FLoader;
    // Set when Rx failed on the port: its event thread has ended, so the
    // port must be closed before it can be used again. Read by the pacing
    // thread's reopen step on the main thread.
    std::atomic<bool> FPortLost{false};
    serial::TForm2* FPortDialog = nullptr;
    // While the port selection dialog is open, a tick already under way must
    // not reopen the port behind it. Main thread only.
    bool FPortSetupActive = false;
};

// The program-wide reference to the main window, set before Init runs.
extern TForm1* Form1;

}  // namespace control
