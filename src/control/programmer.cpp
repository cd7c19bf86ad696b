#include "control/programmer.h"

#include <mutex>
#include <system_error>

#include "control/PortShell.h"
#include "control/WindowShell.h"
#include "control/time.h"
#include "image/datasupport.h"
#include "image/ImageTable.h"
#include "link/Deframer.h"
#include "serial/Comms.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/SysUtils.h"

namespace control {

using namespace devlink;

TForm1* Form1 = nullptr;

namespace {

// Function keys as the menu stores them (virtual-key codes).
constexpr int VK_F1 = 112;
constexpr int VK_F7 = 118;
constexpr int VK_F8 = 119;
constexpr int VK_F9 = 120;
constexpr int VK_F10 = 121;

vcl::TMenuItem* MakeItem(vcl::TComponent* Owner, const char* Caption, int ShortCut, bool Enabled,
                         bool Visible, const char* Hint)
{
    auto* Item = new vcl::TMenuItem(Owner);
    Item->SetCaption(Caption);
    Item->SetShortCut(ShortCut);
    Item->SetEnabled(Enabled);
    Item->SetVisible(Visible);
    Item->SetHint(Hint);
    return Item;
}

}  // namespace

std::string ProgrammerStatusStr(uint8_t Status)
{
    switch (Status) {
    case 0: return "Status: Command";
    case 1: return "Status: Data";
    default: return "";
    }
}

TForm1::TForm1(vcl::TComponent* AOwner)
    : vcl::TForm(AOwner),
      FState(std::make_unique<TUpgradeState>()),
      FImage(std::make_unique<image::TImageState>()),
      FLink(std::make_unique<TLink>(*FState, *FImage)),
      FShell(std::make_unique<TWindowShell>(*this)),
      FPortShell(std::make_unique<TPortShell>(*FShell, *FShell)),
      FDriver(std::make_unique<TUpgradeDriver>(*FState, *FLink, *FPortShell, *FShell, *FShell)),
      FLoader(std::make_unique<image::TSRecordLoader>())
{
    FPortShell->Drive(*FDriver);
    SetCaption("Ortelan Corlith 2.07 b01");
    SetHint("Firmware upgrade tool for Vensalor");
    SetShowHint(true);
    SetBorderStyle(vcl::bsSingle);
    SetClientSize(592, 151);
    SetSizeLimits(600, 737, 197, 300);
    SetPosition(vcl::poScreenCenter);
    SetColor(vcl::clSilver);
    SetFont("MS Sans Serif", 11);

    Bevel1 = new vcl::TBevel(this, this);
    Bevel1->SetBounds(8, 0, 577, 89);

    StatusBar1 = new vcl::TStatusBar(this, this);
    StatusBar1->SetBounds(0, 120, 592, 27);
    StatusBar1->Panels().Add(70, "COM:");
    StatusBar1->Panels().Add(150, "Status:");
    StatusBar1->Panels().Add(100, "Command:");

    ProgressBar1 = new vcl::TProgressBar(this, this);
    ProgressBar1->SetBounds(0, 98, 585, 17);
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(100);
    ProgressBar1->SetPosition(0);

    Button1 = new vcl::TButton(this, this);
    Button1->SetCaption("START");
    Button1->SetBounds(160, 16, 249, 57);
    Button1->SetFontHeight(23);
    Button1->OnClick = [this](vcl::TObject* S) { Button1Click(S); };

    OpenDialog1 = new vcl::TOpenDialog(this);
    OpenDialog1->SetFilter("S-Records|*.s;*.mot|All|*.*");
    OpenDialog1->SetOptions(vcl::ofHideReadOnly | vcl::ofCreatePrompt | vcl::ofEnableSizing);
    SaveDialog1 = new vcl::TSaveDialog(this);
    SaveDialog1->SetOptions(vcl::ofOverwritePrompt | vcl::ofHideReadOnly | vcl::ofCreatePrompt |
                            vcl::ofEnableSizing);

    MainMenu1 = new vcl::TMainMenu(this);
    File1 = MakeItem(this, "File", 0, false, false, "File Commands");
    Open1 = MakeItem(this, "Open", VK_F1, true, true, "Open a program file");
    Save1 = MakeItem(this, "Save", 0, true, true, "");
    Commands2 = MakeItem(this, "Commands", 0, true, false, "Programmer commands");
    SendProgram2 = MakeItem(this, "SendProgram", VK_F9, false, true, "Send program file to programmer");
    StartBootSequence1 = MakeItem(this, "Start Boot Sequence", VK_F8, true, true, "Iniktiate the boot sequence");
    SwitchStatus1 = MakeItem(this, "Switch Status", VK_F7, false, true, "Switch between data and command");
    FWID1 = MakeItem(this, "FW ID", VK_F10, false, true, "");
    est1 = MakeItem(this, "Test", 0, false, true, "");
    SerialPort1 = MakeItem(this, "Serial Port", 0, true, true, "Serial port setup");

    Open1->OnClick = [this](vcl::TObject* S) { Open1Click(S); };
    Save1->OnClick = [this](vcl::TObject* S) { Save1Click(S); };
    SendProgram2->OnClick = [this](vcl::TObject* S) { SendCode(S); };
    StartBootSequence1->OnClick = [this](vcl::TObject* S) { StartBootSequence1Click(S); };
    SwitchStatus1->OnClick = [this](vcl::TObject* S) { SwitchStatus1Click(S); };
    FWID1->OnClick = [this](vcl::TObject* S) { FWID1Click(S); };
    est1->OnClick = [this](vcl::TObject* S) { est1Click(S); };
    SerialPort1->OnClick = [this](vcl::TObject* S) { PortSetup(S); };

    File1->Add(Open1);
    File1->Add(Save1);
    Commands2->Add(SendProgram2);
    Commands2->Add(StartBootSequence1);
    Commands2->Add(SwitchStatus1);
    Commands2->Add(FWID1);
    Commands2->Add(est1);
    MainMenu1->Add(File1);
    MainMenu1->Add(Commands2);
    MainMenu1->Add(SerialPort1);
    SetMenu(MainMenu1);

    // Disabled as stored; Init enables it. No interval stored: 1000 ms.
    Timer1 = new vcl::TTimer(this);
    Timer1->SetEnabled(false);
    Timer1->OnTimer = [this](vcl::TObject* S) { Timeout(S); };
    // The 20 ms test tick runs only while TestMode is set (est1Click starts
    // it): a timer that fires for nothing costs processor time all day.
    Timer2 = new vcl::TTimer(this);
    Timer2->SetInterval(20);
    Timer2->SetEnabled(false);
    Timer2->OnTimer = [this](vcl::TObject* S) { SytemTest(S); };
    DeadlineTimer = new vcl::TTimer(this);
    DeadlineTimer->SetEnabled(false);
    DeadlineTimer->OnTimer = [this](vcl::TObject*) {
        DeadlineTimer->SetEnabled(false);
        FDriver->Deadline();
    };
}

TForm1::~TForm1()
{
    // Normally DoDestroy has already run. A form destroyed without it must
    // still stop the pacing thread and the port's event thread here, while
    // the state that both use still exists (the port itself is destroyed
    // later, with the components).
    StopPacingThread();
    if (ComPort1) {
        try {
            std::lock_guard Lock(FLink->Lock);
            ComPort1->Close();
        } catch (...) {
            // Nothing can be shown while the window goes away.
        }
    }
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::DoCreate()
{
    Init(this);
}

void TForm1::DoDestroy()
{
    CloseAll(this);
}

void TForm1::SetPanel(int Index, const std::string& Text, bool DeviceReply)
{
    if (PanelTextObserver)
        PanelTextObserver(Index, Text, DeviceReply);
    StatusBar1->Panels(Index).SetText(Text);
}

void TForm1::Init(vcl::TObject*)
{
    ComPort1 = new serial::TComPort(this);
    ComPort1->OnRxChar = [this](vcl::TObject* S, int32_t InQue) { Rx(S, InQue); };
    ComPort1->SetSyncMethod(serial::smSynchronize);
    ComPort1->SetWriteBufSize(2048);
    ComPort1->SetReadBufSize(2048);
    FLink->Port = ComPort1;
    FPortShell->SetRate(TPortShell::kCommandBaud);

    TickEvent.ResetEvent();
    std::string PacingFailure;
    try {
        PacingThread = std::make_unique<Timer>(*this);
    } catch (const std::system_error& E) {
        // At the thread limit: the window still comes up and closes, and the
        // user learns why nothing reopens the port, resends or polls.
        PacingFailure = "Unable to start the pacing thread: " + E.code().message();
    }
    Timer1->SetEnabled(true);

    TUpgradeState& S = *FState;
    S.ProgrammerStatus = 0;
    SetPanel(kPanelStatus, ProgrammerStatusStr(0));
    S.ReplyText.assign(ReplyTextLength, ' ');
    S.PollAnswered = false;
    S.PaceCount = 0;
    S.TestMode = false;
    EmptyRxBuffer(*FLink);
    if (!PacingFailure.empty())
        throw vcl::Exception(PacingFailure);  // the application's error box shows it
}

void TForm1::StopPacingThread()
{
    if (!PacingThread)
        return;
    PacingThread->RequestStop();
    TickEvent.SetEvent();
    // On the main thread WaitFor keeps running what the thread has queued
    // with Synchronize, so a tick in progress can finish.
    PacingThread->WaitFor();
    PacingThread.reset();
}

void TForm1::CloseAll(vcl::TObject*)
{
    // The pacing thread uses the window and the port: it goes first.
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    DeadlineTimer->SetEnabled(false);
    StopPacingThread();
    if (ComPort1) {
        std::lock_guard Lock(FLink->Lock);
        ComPort1->AbortAllAsync();
        ComPort1->Close();
    }
}

}  // namespace control
