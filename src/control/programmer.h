// TForm1: the main window, program start and the upgrade controller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control/UpgradeDriver.h"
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
class TPortShell;
class TWindowShell;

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
    // One shot: the moment the upgrade core asked for (an answer bound, the
    // quiet window before the erase, a resend while confirming).
    vcl::TTimer* DeadlineTimer;

    // Creation and destruction handlers.
    void Init(vcl::TObject* Sender);
    void CloseAll(vcl::TObject* Sender);

    // The upgrade controller.
    void Button1Click(vcl::TObject* Sender);
    void StartBootSequence1Click(vcl::TObject* Sender);
    void SwitchStatus1Click(vcl::TObject* Sender);
    void SendCode(vcl::TObject* Sender);
    void FWID1Click(vcl::TObject* Sender);
    void est1Click(vcl::TObject* Sender);
    void Rx(vcl::TObject* Sender, int32_t InQue);

    // Timers.
    void Timeout(vcl::TObject* Sender);
    void SytemTest(vcl::TObject* Sender);

    // The Serial Port menu command, and the dialog it shows (wired at start).
    void PortSetup(vcl::TObject* Sender);
    // The dialog's chosen rate goes to the port shell.
    void SetPortDialog(serial::TForm2* Dialog);

    // The switched-off File menu.
    void Open1Click(vcl::TObject* Sender);
    void Converti();
    void Save1Click(vcl::TObject* Sender);

    // The pacing thread's reopen step, run on the main thread: the port
    // shell's (TPortShell::Reopen).
    void ReopenPort();
    // The pacing thread's tick for the upgrade core, run on the main thread.
    void PacingTick();
    // A port error that the pacing thread's steps raised: the port is closed
    // so that the next tick reopens it. Main thread.
    void PortFailed(const std::string& Message);

    // The upgrade state and the link that the routines work on.
    TUpgradeState& State() { return *FState; }
    const TUpgradeCore& Core() const { return FDriver->Core(); }
    // The port's life and its rate.
    TPortShell& PortShell() { return *FPortShell; }
    image::TImageState& Image() { return *FImage; }
    devlink::TLink& Link() { return *FLink; }
    vcl::TManualResetEvent TickEvent;
    // Told every status panel text the window sets, from the thread that
    // sets it (an observer such as a test or a log), and whether the text is
    // the device's reply buffer rather than the tool's words; set before Init
    // to see them all.
    std::function<void(int Index, const std::string& Text, bool DeviceReply)> PanelTextObserver;
    // Told the upgrade's view whenever it changes (a front end such as
    // corlith-flash); main thread; set before Init.
    std::function<void(const TUpgradeView& View)> UpgradeObserver;
    // Told every action of the upgrade once carried out (a frame written,
    // a rate set, a text shown); main thread; set before Init.
    std::function<void(const TAction& Action)> ActionObserver;
    std::unique_ptr<Timer> PacingThread;

protected:
    void DoCreate() override;
    void DoDestroy() override;

private:
    friend class TWindowShell;

    // START and F8 after their own first step: the port opened (or "COM:
    // unable to open" and nothing more).
    void BeginUpgrade(TEventKind Kind);
    void SetPanel(int Index, const std::string& Text, bool DeviceReply = false);
    void StopPacingThread();

    std::unique_ptr<TUpgradeState> FState;
    std::unique_ptr<image::TImageState> FImage;
    std::unique_ptr<devlink::TLink> FLink;
    // The port, the clock and the widgets as the driver sees them, the port
    // shell over the port, and the driver that owns the upgrade core.
    std::unique_ptr<TWindowShell> FShell;
    std::unique_ptr<TPortShell> FPortShell;
    std::unique_ptr<TUpgradeDriver> FDriver;
    std::unique_ptr<image::TSRecordLoader> FLoader;
    serial::TForm2* FPortDialog = nullptr;
};

// The program-wide reference to the main window, set before Init runs.
extern TForm1* Form1;

}  // namespace control
