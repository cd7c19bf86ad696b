// The main window's share of the upgrade: its keys, the received-characters
// handler and the pacing thread's tick feed the upgrade core; the actions
// that the core returns are carried out here, on the port and in the window.
#include "control/programmer.h"

#include <algorithm>
#include <mutex>

#include "image/WorkingImage.h"
#include "link/Deframer.h"
#include "link/Frames.h"
#include "link/ReadLink.h"
#include "link/Senders.h"
#include "serial/Comms.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace control {

using namespace devlink;

namespace {

constexpr int PanelPort = 0;
constexpr int PanelStatus = 1;

// A burst of noise that never stops must not hold the main thread for ever:
// Rx handles at most this many frames per delivery; the next arrival resumes.
constexpr int kMaxFramesPerRx = 4096;

bool ByUser(TEventKind Kind)
{
    return Kind == TEventKind::Start || Kind == TEventKind::BootSequence || Kind == TEventKind::SendProgram ||
           Kind == TEventKind::SwitchStatus;
}

}  // namespace

void TForm1::Feed(TEventKind Kind)
{
    TEvent Event{Kind, TClock::now(), 0};
    {
        std::lock_guard Lock(FLink->Lock);
        Event.StreamPos = FState->RxTotal;
        if (ComPort1 && ComPort1->Connected()) {
            try {
                Event.StreamPos += std::max(0, ComPort1->InputCount());
            } catch (const serial::EComPort&) {
                // A port that cannot tell what waits is found lost by the
                // write that follows, or by the next tick.
            }
        }
    }
    const uint64_t Version = FCore->ViewVersion();
    const TActions Actions = FCore->Handle(Event);
    std::exception_ptr Failure;
    std::string FailureText;
    for (const TAction& Action : Actions) {
        try {
            Carry(Action);
        } catch (const serial::EComPort& E) {
            Failure = std::current_exception();
            FailureText = E.Message();
            break;
        }
    }
    ArmDeadline();
    if (UpgradeObserver && FCore->ViewVersion() != Version)
        UpgradeObserver(FCore->View());
    if (!Failure)
        return;
    // The write went nowhere: the port is closed at the next tick and opened
    // again, and the upgrade learns that the line is gone.
    FPortLost = true;
    SetPanel(PanelPort, "COM: busy");
    SetPanel(PanelStatus, FailureText);
    if (!FLineDown) {
        FLineDown = true;
        Feed(TEventKind::LineLost);
    }
    if (ByUser(Kind))
        std::rethrow_exception(Failure);
}

void TForm1::Carry(const TAction& A)
{
    switch (A.Kind) {
    case TActionKind::WriteCommand:
        OpenPortIfClosed();
        SendCommand(*FLink, A.Code);
        break;
    case TActionKind::WriteRequest:
        // A Poll and the erase start the transfer afresh: whatever the port
        // still had on its way goes, and a tick pending now is dropped.
        if (A.Code == ReqEraseFlash)
            TickEvent.ResetEvent();
        if (A.Code == ReqPoll || A.Code == ReqEraseFlash) {
            std::lock_guard Lock(FLink->Lock);
            ComPort1->AbortAllAsync();
        }
        OpenPortIfClosed();
        SendRequest(*FLink, A.Code);
        break;
    case TActionKind::WriteBlock:
        SendBlock(*FLink, A.Value);
        break;
    case TActionKind::SetMode: {
        std::lock_guard Lock(FLink->Lock);
        ComPort1->SetBaudRate(A.Value == 1 ? serial::br38400 : serial::br4800);
        break;
    }
    case TActionKind::EmptyRxBuffer:
        EmptyRxBuffer(*FLink);
        break;
    case TActionKind::ShowText:
        SetPanel(A.Value, A.Text, A.Code == kDeviceReply);
        break;
    case TActionKind::Progress:
        ProgressBar1->SetPosition(A.Value);
        break;
    case TActionKind::EnableStart:
        Button1->SetEnabled(A.Value != 0);
        break;
    case TActionKind::Box:
        vcl::MessageDlg(A.Text, A.Value ? vcl::mtError : vcl::mtInformation);
        break;
    }
}

void TForm1::ArmDeadline()
{
    const std::optional<TTime> Deadline = FCore->NextDeadline();
    if (!Deadline) {
        DeadlineTimer->SetEnabled(false);
        return;
    }
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(*Deadline - TClock::now());
    DeadlineTimer->SetEnabled(false);
    DeadlineTimer->SetInterval(static_cast<int>(std::max<int64_t>(Left.count(), 1)));
    DeadlineTimer->SetEnabled(true);
}

void TForm1::BeginUpgrade(TEventKind Kind)
{
    try {
        OpenPortIfClosed();
    } catch (const serial::EComPort&) {
        SetPanel(PanelPort, "COM: unable to open");
        return;
    }
    Feed(Kind);
}

void TForm1::Button1Click(vcl::TObject*)
{
    image::CopyBuiltInImage(*FImage);
    BeginUpgrade(TEventKind::Start);
}

void TForm1::StartBootSequence1Click(vcl::TObject*)
{
    // F8 runs the transfer again with the working image as it is; one that
    // neither START nor a load has filled holds no firmware, and the
    // built-in image is what the tool ships to program.
    if (!FImage->Filled)
        image::CopyBuiltInImage(*FImage);
    BeginUpgrade(TEventKind::BootSequence);
}

void TForm1::SwitchStatus1Click(vcl::TObject*)
{
    Feed(TEventKind::SwitchStatus);
}

void TForm1::SendCode(vcl::TObject*)
{
    OpenPortIfClosed();
    Feed(TEventKind::SendProgram);
}

void TForm1::PacingTick()
{
    if (FPortSetupActive)
        return;
    Feed(TEventKind::Tick);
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
            if (Ready)
                Feed(TEventKind::Frame);
            std::lock_guard Lock(FLink->Lock);
            if (FState->RxCount == 0)
                break;
        }
    } catch (const serial::EComPort& E) {
        // A read that failed: the port is closed at the next tick and
        // opened again, and the user sees why.
        FPortLost = true;
        SetPanel(PanelPort, "COM: busy");
        SetPanel(PanelStatus, E.Message());
        if (!FLineDown) {
            FLineDown = true;
            Feed(TEventKind::LineLost);
        }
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

}  // namespace control
