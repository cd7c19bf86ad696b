#include "control/programmer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>

#include "control/time.h"
#include "image/datasupport.h"
#include "image/ImageTable.h"
#include "link/Deframer.h"
#include "link/ReadLink.h"
#include "link/Frames.h"
#include "link/Senders.h"
#include "serial/ComThread.h"
#include "serial/Comms.h"
#include "serial/SelFrm.h"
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

constexpr int PanelPort = 0;
constexpr int PanelStatus = 1;
constexpr int PanelCommand = 2;

// Function keys as the menu stores them (virtual-key codes).
constexpr int VK_F1 = 112;
constexpr int VK_F7 = 118;
constexpr int VK_F8 = 119;
constexpr int VK_F9 = 120;
constexpr int VK_F10 = 121;

// A burst of noise that never stops must not hold the main thread for ever:
// Rx handles at most this many frames per delivery; the next arrival resumes.
constexpr int kMaxFramesPerRx = 4096;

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
      FLoader(std::make_unique<image::TSRecordLoader>())
{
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
    ConfirmTimer = new vcl::TTimer(this);
    ConfirmTimer->SetEnabled(false);
    ConfirmTimer->OnTimer = [this](vcl::TObject*) { EndConfirmation(true); };

    FLink->SetPanelText = [this](int Index, const std::string& Text) { SetPanel(Index, Text); };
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

void TForm1::SetPanel(int Index, const std::string& Text)
{
    if (PanelTextObserver)
        PanelTextObserver(Index, Text);
    StatusBar1->Panels(Index).SetText(Text);
}

void TForm1::Init(vcl::TObject*)
{
    ComPort1 = new serial::TComPort(this);
    ComPort1->OnRxChar = [this](vcl::TObject* S, int32_t InQue) { Rx(S, InQue); };
    ComPort1->SetSyncMethod(serial::smSynchronize);
    ComPort1->SetWriteBufSize(2048);
    ComPort1->SetReadBufSize(2048);
    ComPort1->SetBaudRate(serial::br4800);
    FLink->Port = ComPort1;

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
    SetPanel(PanelStatus, ProgrammerStatusStr(0));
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
    ConfirmTimer->SetEnabled(false);
    StopPacingThread();
    if (ComPort1) {
        std::lock_guard Lock(FLink->Lock);
        ComPort1->AbortAllAsync();
        ComPort1->Close();
    }
}

void TForm1::OpenPortIfClosed()
{
    std::lock_guard Lock(FLink->Lock);
    if (ComPort1->Connected())
        return;
    ComPort1->Open();
    SetPanel(PanelPort, "COM: " + std::to_string(ComPort1->Port() + 1));
}

void TForm1::Button1Click(vcl::TObject* Sender)
{
    image::CopyBuiltInImage(*FImage);
    StartBootSequence1Click(Sender);
}

void TForm1::StartBootSequence1Click(vcl::TObject*)
{
    // F8 runs the transfer again with the working image as it is; one that
    // neither START nor a load has filled holds no firmware, and the
    // built-in image is what the tool ships to program.
    if (!FImage->Filled)
        image::CopyBuiltInImage(*FImage);
    try {
        OpenPortIfClosed();
    } catch (const serial::EComPort&) {
        SetPanel(PanelPort, "COM: unable to open");
        return;
    }
    SendCommand(*FLink, CmdStartBoot);
    // In command mode the device's application answers the boot command;
    // if it stays silent the pacing thread looks for the boot loader.
    FState->SearchRounds = 0;
    FState->BootSentAt = std::chrono::steady_clock::now();
    FState->BootWaitTicks = 0;
    FState->BootAwaited = FState->ProgrammerStatus == 0;
    FState->PollsUnanswered = 0;
    FState->EraseAfterQuietOnly = false;
    // Whatever the transfer under way was waiting for, it is abandoned: its
    // answers still take their requests off the pending list, in order, but
    // only Start Application's is acted on.
    FState->Pending.AbandonAll();
    FState->PollAnswered = false;
    FState->EraseWaiting = false;
}

void TForm1::SwitchStatus1Click(vcl::TObject*)
{
    std::lock_guard Lock(FLink->Lock);
    if (FState->ProgrammerStatus == 0) {
        FState->ProgrammerStatus = 1;
        ComPort1->SetBaudRate(serial::br38400);
    } else {
        FState->ProgrammerStatus = 0;
        ComPort1->SetBaudRate(serial::br4800);
    }
}

void TForm1::StartTransfer(uint8_t Request)
{
    {
        std::lock_guard Lock(FLink->Lock);
        ComPort1->AbortAllAsync();
        EmptyRxBuffer(*FLink);
    }
    FState->ImageSent = false;
    FState->ImagePos = 0;
    OpenPortIfClosed();
    SendRequest(*FLink, Request);
}

void TForm1::SendCode(vcl::TObject*)
{
    // A tick pending now is dropped: the erase starts the transfer afresh.
    TickEvent.ResetEvent();
    FState->LongestTurnaround = {};
    FState->EraseAfterQuietOnly = false;
    StartTransfer(ReqEraseFlash);
}

void TForm1::SendPoll(vcl::TObject*)
{
    // The pacing thread decided on this Poll before it waited for the main
    // thread; a Poll answer handled meanwhile has started the erase, and a
    // Poll now would restart the transfer behind it. And a tick that was
    // under way when the Serial Port dialog opened must not open the port
    // behind it.
    if (FPortSetupActive || FState->PollAnswered || FState->ProgrammerStatus != 1 || FState->Confirming)
        return;
    StartTransfer(ReqPoll);
    if (FState->PollsUnanswered++ == 0)
        FState->PollSilenceSince = std::chrono::steady_clock::now();
}

void TForm1::FWID1Click(vcl::TObject*)
{
    try {
        OpenPortIfClosed();
    } catch (const serial::EComPort&) {
        SetPanel(PanelPort, "COM: unable to open");
        return;
    }
    SendCommand(*FLink, CmdFwId);
}

void TForm1::est1Click(vcl::TObject*)
{
    FState->TestMode = !FState->TestMode;
    Timer2->SetEnabled(FState->TestMode);
}

void TForm1::DisplayCmdErr(int Number)
{
    SetPanel(PanelStatus, "Command " + std::to_string(Number) + " Error");
}

void TForm1::Rx(vcl::TObject*, int32_t)
{
    try {
        for (int Frames = 0; Frames < kMaxFramesPerRx; ++Frames) {
            ReadLink(*FLink);
            bool Ready;
            {
                std::lock_guard Lock(FLink->Lock);
                Ready = FState->RxFrameReady;
                FState->RxFrameReady = false;
            }
            if (Ready) {
                if (FState->ProgrammerStatus == 1)
                    HandleResponse();
                else
                    HandleReply();
            }
            std::lock_guard Lock(FLink->Lock);
            if (FState->RxCount == 0)
                break;
        }
    } catch (const serial::EComPort& E) {
        // The error ends the port's event thread (it is raised again there),
        // so no further byte would ever be handled on this port. Mark it
        // lost: the pacing thread's next tick closes and reopens it, and the
        // user sees why.
        FPortLost = true;
        SetPanel(PanelPort, "COM: busy");
        SetPanel(PanelStatus, E.Message());
        throw;
    }
}

void TForm1::HandleResponse()
{
    TUpgradeState& S = *FState;
    if (!ResponseOk(S))
        return;
    if (S.Confirming) {
        // Every request had its answer: one more shows that an answer was
        // taken for the wrong request somewhere on the way.
        EndConfirmation(false);
        return;
    }
    // The device answers each request once, in order, and a response names
    // no request: it answers the oldest pending one, and only if it began
    // after that request was written. One that began before (a copy of an
    // earlier answer read with it, a stray frame) answers none.
    TPendingRequests& Pending = S.Pending;
    if (Pending.Size() == 0 || S.RxFrameStart < Pending.Front().Mark)
        return;
    const TPendingRequest Answered = Pending.Front();
    Pending.Pop();
    // The boot loader listens.
    S.PollsUnanswered = 0;
    S.SearchRounds = 0;
    const uint8_t Status = S.RxFrame[3];
    if (Answered.Abandoned) {
        // Left behind by F8 or START. Start Application's answer still
        // tells whether the device now runs the new firmware.
        if (Answered.Type == ReqStartApplication)
            StartApplicationAnswered(Status);
        return;
    }
    if (Answered.Type != ReqPoll)
        S.LongestTurnaround = std::max(S.LongestTurnaround, std::chrono::steady_clock::now() - Answered.SentAt);
    if (!S.PollAnswered) {
        // Polling: the answer to a Poll shows that the boot loader listens.
        if (Answered.Type == ReqPoll) {
            S.PollAnswered = true;
            EraseWhenLineClear();
        }
        return;
    }
    if (S.EraseWaiting) {
        // A late answer to an earlier Poll.
        EraseWhenLineClear();
        return;
    }
    // Only the answer to the request sent last moves the transfer on.
    if (Pending.Size() != 0 || Answered.Type != S.LastRequestType)
        return;
    switch (Answered.Type) {
    case ReqEraseFlash:
        if (Status == StatusOk) {
            SetPanel(PanelStatus, " Flash erase OK");
            SendNextBlock(*FLink);
        } else if (Status == StatusFail) {
            SetPanel(PanelStatus, "Send Data Fail");
        }
        break;
    case ReqProgram:
        if (Status == StatusOk) {
            ProgressBar1->SetPosition(S.ImagePos * 100 / image::ImageSize);
            SendNextBlock(*FLink);
        } else if (Status == StatusFail) {
            SetPanel(PanelStatus, "Verify error");
        } else if (Status == StatusCmdError) {
            DisplayCmdErr(3);
        }
        break;
    case ReqStartApplication:
        StartApplicationAnswered(Status);
        break;
    case ReqFwId:
        if (Status == StatusOk)
            SetPanel(PanelStatus, "FW id: ");
        break;
    default:
        break;
    }
}

void TForm1::StartApplicationAnswered(uint8_t Status)
{
    TUpgradeState& S = *FState;
    if (Status == StatusOk) {
        // Whatever else was pending answers nothing any more: the device
        // leaves its boot loader.
        S.Pending.Clear();
        S.Confirming = true;
        ConfirmTimer->SetInterval(static_cast<int>(ConfirmWindow().count()));
        ConfirmTimer->SetEnabled(true);
        return;
    }
    if (Status == StatusCmdError)
        DisplayCmdErr(4);
    else if (Status == StatusFail)
        SetPanel(PanelStatus, "Program Fail");
    vcl::MessageDlg("System Program Fail", vcl::mtError);
}

std::chrono::milliseconds TForm1::ConfirmWindow() const
{
    using std::chrono::milliseconds;
    const auto Window = std::clamp<std::chrono::steady_clock::duration>(2 * FState->LongestTurnaround,
                                                                        kConfirmQuietMin, kLateAnswerBound);
    return std::chrono::ceil<milliseconds>(Window);
}

void TForm1::EndConfirmation(bool Quiet)
{
    TUpgradeState& S = *FState;
    ConfirmTimer->SetEnabled(false);
    if (!S.Confirming.exchange(false))
        return;
    if (!Quiet) {
        SetPanel(PanelStatus, "Answers out of step");
        vcl::MessageDlg("System Program Fail", vcl::mtError);
        return;
    }
    SetPanel(PanelStatus, "Programmed OK");
    ProgressBar1->SetPosition(0);
    vcl::MessageDlg("System Programmed OK", vcl::mtInformation);
    SwitchStatus1Click(this);
    Button1->SetEnabled(true);
}

void TForm1::EraseWhenLineClear()
{
    TUpgradeState& S = *FState;
    if (S.Pending.Size() == 0 && !S.EraseAfterQuietOnly) {
        S.EraseWaiting = false;
        SendCode(this);
        return;
    }
    if (!S.EraseWaiting) {
        S.EraseWaitSince = std::chrono::steady_clock::now();
        S.EraseWaiting = true;
    }
    S.EraseQuietTicks = 0;
}

void TForm1::EraseAfterLateAnswers()
{
    TUpgradeState& S = *FState;
    if (!S.EraseWaiting || FPortSetupActive)
        return;
    if (++S.EraseQuietTicks < kEraseQuietTicks &&
        std::chrono::steady_clock::now() - S.EraseWaitSince < kLateAnswerBound)
        return;
    // The Polls still pending were ignored (a boot loader still booting, or
    // a garbled answer): they are given up.
    S.Pending.Clear();
    S.EraseWaiting = false;
    SendCode(this);
}

void TForm1::EnterDataMode()
{
    // One step against the pacing thread, which reads the mode and
    // LastCommand for its resend and give-up under the same lock.
    TUpgradeState& S = *FState;
    std::lock_guard Lock(FLink->Lock);
    S.ProgrammerStatus = 1;
    ComPort1->SetBaudRate(serial::br38400);
    S.PaceCount = 0;
    S.LastCommand = 255;
    EmptyRxBuffer(*FLink);
}

void TForm1::LookForBootLoader()
{
    TUpgradeState& S = *FState;
    if (!S.BootAwaited || S.ProgrammerStatus != 0 || FPortSetupActive ||
        std::chrono::steady_clock::now() - S.BootSentAt < kBootReplyMinWait)
        return;
    S.BootAwaited = false;
    if (++S.SearchRounds > kSearchRounds) {
        S.SearchRounds = 0;
        SetPanel(PanelStatus, "No answer from the device");
        Button1->SetEnabled(true);
        return;
    }
    EnterDataMode();
    S.Pending.Clear();
    S.PollAnswered = false;
    S.EraseWaiting = false;
    S.PollsUnanswered = 0;
    S.EraseAfterQuietOnly = true;
    Button1->SetEnabled(false);
    SetPanel(PanelStatus, "Looking for the boot loader");
    SendPoll(this);
}

void TForm1::LookForApplication()
{
    TUpgradeState& S = *FState;
    if (S.ProgrammerStatus != 1 || S.PollAnswered || S.Confirming ||
        S.PollsUnanswered < kPollsBeforeCommandMode || FPortSetupActive)
        return;
    // A request of the transfer that F8 left behind (Start Application
    // during the device's check, for one) is answered before the Polls: the
    // device still answers at 38400 until kLateAnswerBound has passed. And
    // short ticks must not make a slow answer look like none: meanwhile the
    // Polls go on.
    const auto Now = std::chrono::steady_clock::now();
    if ((S.Pending.Size() > 0 && S.Pending.Front().Type != ReqPoll &&
         Now - S.Pending.Front().SentAt < kLateAnswerBound) ||
        Now - S.PollSilenceSince < kPollSilenceMin) {
        SendPoll(this);
        return;
    }
    {
        std::lock_guard Lock(FLink->Lock);
        S.ProgrammerStatus = 0;
        ComPort1->SetBaudRate(serial::br4800);
        S.PaceCount = 0;
        EmptyRxBuffer(*FLink);
    }
    S.Pending.Clear();
    S.PollsUnanswered = 0;
    SetPanel(PanelStatus, "Looking for the device");
    OpenPortIfClosed();
    SendCommand(*FLink, CmdStartBoot);
    S.BootSentAt = std::chrono::steady_clock::now();
    S.BootWaitTicks = 0;
    S.BootAwaited = true;
}

void TForm1::GiveUpOnUpgradeCommand()
{
    std::lock_guard Lock(FLink->Lock);
    TUpgradeState& S = *FState;
    if (S.ProgrammerStatus != 0 || S.LastCommand != CmdUpgrade)
        return;
    SwitchStatus1Click(this);
    S.ResendCount = 0;
    S.LastCommand = 255;
}

void TForm1::HandleReply()
{
    TUpgradeState& S = *FState;
    // A reply, even one garbled on the line, shows that the application
    // listens at this rate: no need to look for the boot loader.
    S.BootAwaited = false;
    S.SearchRounds = 0;
    if (!ChecksumOk(S.RxFrameLen, S.RxFrame) || S.RxFrame[4] != TextReplyCode)
        return;
    const int TextLength = std::min(S.RxFrameLen - 6, ReplyTextLength);
    if (TextLength > 0)
        S.ReplyText.replace(0, static_cast<size_t>(TextLength), reinterpret_cast<const char*>(S.RxFrame + 6),
                            static_cast<size_t>(TextLength));

    if (S.ReplyText.find("GOING OFFLINE") != std::string::npos) {
        EnterDataMode();
        SetPanel(PanelStatus, ProgrammerStatusStr(1));
        SetPanel(PanelStatus, S.ReplyText);
        Button1->SetEnabled(false);
    } else if (S.ReplyText.find("READY TO UPGRADE") != std::string::npos) {
        {
            std::lock_guard Lock(FLink->Lock);
            S.UpgradeDelay = 2;
            S.UpgradePending = true;
        }
        SetPanel(PanelStatus, S.ReplyText);
    } else if (S.ReplyText.find("NUM_PAIRED_DEV_RESP") != std::string::npos ||
               S.ReplyText.find("BT_STATUS_RESP") != std::string::npos) {
        Button1->SetEnabled(true);
    }
}

void TForm1::Timeout(vcl::TObject*)
{
    TickEvent.SetEvent();
}

void TForm1::SytemTest(vcl::TObject*)
{
    if (FState->TestMode)
        SendCommand(*FLink, CmdFwId);
}

void TForm1::ReopenPort()
{
    if (FPortSetupActive)
        return;
    std::lock_guard Lock(FLink->Lock);
    // An open port whose event thread has ended (an error in a delivery, the
    // line gone) reports nothing any more: it counts as lost, so that it is
    // closed and opened again instead of staying silent for good.
    if (ComPort1->Connected()) {
        const serial::TComThread* Thread = ComPort1->EventThread();
        if (Thread && Thread->Finished()) {
            if (!FPortLost) {
                std::string Message = "The serial port stopped reporting";
                if (const std::exception_ptr Error = Thread->FatalException()) {
                    try {
                        std::rethrow_exception(Error);
                    } catch (const std::exception& E) {
                        Message = E.what();
                    } catch (...) {
                    }
                }
                SetPanel(PanelStatus, Message);
            }
            FPortLost = true;
        }
    }
    if (FPortLost.exchange(false)) {
        try {
            ComPort1->Close();
        } catch (const serial::EComPort&) {
            // The port is gone anyway; the open below tells.
        }
        // A request that was on its way went with the line, and no answer
        // to it can come on the new one: the device that comes back is
        // looked for from the start, with Polls (a boot loader answers them;
        // an application is found by the search).
        TUpgradeState& S = *FState;
        if (S.ProgrammerStatus == 1 && S.Pending.Size() > 0 && !S.Confirming) {
            S.Pending.Clear();
            S.PollAnswered = false;
            S.EraseWaiting = false;
            S.PollsUnanswered = 0;
        }
    }
    if (ComPort1->Connected())
        return;
    try {
        ComPort1->Open();
        SetPanel(PanelPort, "COM: " + std::to_string(ComPort1->Port() + 1));
    } catch (...) {
        try {
            ComPort1->Close();
        } catch (...) {
        }
        SetPanel(PanelPort, "COM: busy");
    }
}

void TForm1::PortFailed(const std::string& Message)
{
    FPortLost = true;
    SetPanel(PanelPort, "COM: busy");
    SetPanel(PanelStatus, Message);
}

void TForm1::PortSetup(vcl::TObject*)
{
    Timer1->SetEnabled(false);
    TickEvent.ResetEvent();
    // While the dialog is up, a tick already under way reopens nothing. And
    // whatever PortSetup ends with (the port failing to close, an entry that
    // is no port number: errors the user sees), the timer runs again, so the
    // pacing thread reopens the port on its next tick.
    FPortSetupActive = true;
    struct TRestart {
        TForm1& Form;
        ~TRestart()
        {
            Form.FPortSetupActive = false;
            Form.Timer1->SetEnabled(true);
        }
    } Restart{*this};
    {
        std::lock_guard Lock(FLink->Lock);
        ComPort1->AbortAllAsync();
        ComPort1->Close();
    }
    if (FPortDialog)
        FPortDialog->ShowPropForm();
}

void TForm1::Open1Click(vcl::TObject*)
{
    if (OpenDialog1->Execute())
        FLoader->OpenSource(OpenDialog1->FileName());
    Converti();
    SetCaption("Ortelan " + OpenDialog1->FileName());
}

void TForm1::Converti()
{
    image::Converti(*FLoader, *FImage, FState->ImagePos, [this](bool Enabled) {
        File1->SetEnabled(Enabled);
        SerialPort1->SetEnabled(Enabled);
        Commands2->SetEnabled(Enabled);
    });
}

void TForm1::Save1Click(vcl::TObject*)
{
    if (!SaveDialog1->Execute())
        return;
    image::SaveImageTable(*FImage, *FLoader, SaveDialog1->FileName());
}

}  // namespace control
