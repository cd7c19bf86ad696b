#include "control/WindowShell.h"

#include <algorithm>
#include <mutex>

#include "control/programmer.h"
#include "link/EscapedText.h"
#include "link/Frames.h"
#include "serial/ComThread.h"
#include "serial/Comms.h"
#include "serial/LineFailure.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace control {

void TWindowShell::Open()
{
    std::lock_guard Lock(FForm.Link().Lock);
    FForm.ComPort1->Open();
}

void TWindowShell::Close()
{
    std::lock_guard Lock(FForm.Link().Lock);
    try {
        FForm.ComPort1->AbortAllAsync();
        FForm.ComPort1->Close();
    } catch (const serial::EComPort&) {
        // The port is gone anyway; the open that follows tells.
    }
}

bool TWindowShell::Connected()
{
    return FForm.ComPort1 && FForm.ComPort1->Connected();
}

int TWindowShell::Number()
{
    return static_cast<int>(FForm.ComPort1->Port()) + 1;
}

bool TWindowShell::Stopped(std::string& Why)
{
    std::lock_guard Lock(FForm.Link().Lock);
    const serial::TComThread* Thread = Connected() ? FForm.ComPort1->EventThread() : nullptr;
    if (!Thread || !Thread->Finished())
        return false;
    Why = "The serial port stopped reporting";
    if (const std::exception_ptr Error = Thread->FatalException()) {
        try {
            std::rethrow_exception(Error);
        } catch (const std::exception& E) {
            Why = serial::LineFailureText(E.what());
        } catch (...) {
        }
    }
    return true;
}

void TWindowShell::SetRate(int Baud)
{
    std::lock_guard Lock(FForm.Link().Lock);
    FForm.ComPort1->SetBaudRate(Baud == TPortShell::kDataBaud ? serial::br38400 : serial::br4800);
}

int32_t TWindowShell::Waiting()
{
    serial::TComPort* Port = FForm.ComPort1;
    return Port && Port->Connected() ? Port->InputCount() : 0;
}

int32_t TWindowShell::Read(uint8_t* Into, int32_t Max)
{
    return FForm.ComPort1->Read(Into, Max, true);
}

void TWindowShell::Write(const TFrameOut& Frame)
{
    serial::TComPort& Port = *FForm.ComPort1;
    if (Frame.Kind == TFrameKind::Request && (Frame.Code == devlink::ReqPoll || Frame.Code == devlink::ReqEraseFlash)) {
        // A Poll and the erase start the transfer afresh: whatever the port
        // still had on its way goes, and a tick pending now is dropped at
        // the erase.
        if (Frame.Code == devlink::ReqEraseFlash)
            FForm.TickEvent.ResetEvent();
        Port.AbortAllAsync();
    }
    if (Frame.Kind == TFrameKind::Block)
        Port.WaitForAsync();
    Port.Write(Frame.Bytes, Frame.Size, true);
}

void TWindowShell::WakeAt(std::optional<TTime> At)
{
    vcl::TTimer& Timer = *FForm.DeadlineTimer;
    Timer.SetEnabled(false);
    if (!At)
        return;
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(*At - TClock::now());
    Timer.SetInterval(static_cast<int>(std::max<int64_t>(Left.count(), 1)));
    Timer.SetEnabled(true);
}

void TWindowShell::Show(const TAction& A)
{
    switch (A.Kind) {
    case TActionKind::ShowText:
        // A device's reply reaches the panel escaped: no control character
        // or line break of the device's makes it onto the screen.
        FForm.SetPanel(A.Value, A.Code == kDeviceReply ? devlink::EscapedText(A.Text) : A.Text,
                       A.Code == kDeviceReply);
        break;
    case TActionKind::Progress: FForm.ProgressBar1->SetPosition(A.Value); break;
    case TActionKind::EnableStart: FForm.Button1->SetEnabled(A.Value != 0); break;
    case TActionKind::Box: vcl::MessageDlg(A.Text, A.Value ? vcl::mtError : vcl::mtInformation); break;
    default: break;
    }
}

void TWindowShell::LineFailed(const std::string& Message)
{
    // The port shell closes the port at the next tick and opens it again.
    FForm.SetPanel(kPanelPort, "COM: busy");
    FForm.SetPanel(kPanelStatus, serial::LineFailureText(Message));
}

void TWindowShell::Carried(const TAction& Action)
{
    if (FForm.ActionObserver)
        FForm.ActionObserver(Action);
}

void TWindowShell::ViewChanged(const TUpgradeView& View)
{
    if (FForm.UpgradeObserver)
        FForm.UpgradeObserver(View);
}

}  // namespace control
