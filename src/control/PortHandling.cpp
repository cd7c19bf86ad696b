// The main window's port: opened by the keys and by the pacing thread's
// reopen step, closed for the Serial Port dialog; the upgrade core hears when
// the line is lost and when it is back.
#include "control/programmer.h"

#include <mutex>

#include "serial/ComThread.h"
#include "serial/Comms.h"
#include "serial/LineFailure.h"
#include "serial/SelFrm.h"
#include "vcl/ExtCtrls.h"

namespace control {

bool TForm1::OpenPortIfClosed()
{
    std::lock_guard Lock(FLink->Lock);
    if (ComPort1->Connected())
        return false;
    ComPort1->Open();
    SetPanel(kPanelPort, "COM: " + std::to_string(ComPort1->Port() + 1));
    return true;
}

bool TForm1::OpenLine()
{
    bool Opened;
    try {
        Opened = OpenPortIfClosed();
    } catch (const serial::EComPort&) {
        SetPanel(kPanelPort, "COM: unable to open");
        return false;
    }
    // Whichever way the port opens, the upgrade hears of it: one that waits
    // for the line goes on.
    if (Opened)
        FDriver->LineBack();
    return true;
}

bool TForm1::ClosePortIfLost()
{
    std::lock_guard Lock(FLink->Lock);
    // An open port whose event thread has ended (an error in a delivery, the
    // line gone) reports nothing any more: it counts as lost, so that it is
    // closed and opened again instead of staying silent for good.
    const serial::TComThread* Thread = ComPort1->Connected() ? ComPort1->EventThread() : nullptr;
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
            SetPanel(kPanelStatus, serial::LineFailureText(Message));
        }
        FPortLost = true;
    }
    if (!FPortLost.exchange(false))
        return false;
    try {
        ComPort1->Close();
    } catch (const serial::EComPort&) {
        // The port is gone anyway; the open that follows tells.
    }
    return true;
}

void TForm1::ReopenPort()
{
    if (FPortSetupActive)
        return;
    if (ClosePortIfLost())
        FDriver->LineLost();
    {
        std::lock_guard Lock(FLink->Lock);
        if (ComPort1->Connected())
            return;
        try {
            ComPort1->Open();
            SetPanel(kPanelPort, "COM: " + std::to_string(ComPort1->Port() + 1));
        } catch (...) {
            try {
                ComPort1->Close();
            } catch (...) {
            }
            SetPanel(kPanelPort, "COM: busy");
            return;
        }
    }
    FDriver->LineBack();
}

void TForm1::PortFailed(const std::string& Message)
{
    FPortLost = true;
    SetPanel(kPanelPort, "COM: busy");
    SetPanel(kPanelStatus, serial::LineFailureText(Message));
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
    // No answer can come on a closed port: the upgrade waits for it.
    FDriver->PortDialog();
    {
        std::lock_guard Lock(FLink->Lock);
        ComPort1->AbortAllAsync();
        ComPort1->Close();
    }
    if (FPortDialog)
        FPortDialog->ShowPropForm();
}

}  // namespace control
