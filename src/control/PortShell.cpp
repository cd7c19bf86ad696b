#include "control/PortShell.h"

#include <exception>
#include <utility>

#include "control/Panels.h"

namespace control {

void TPortShell::Show(int Panel, const std::string& Text)
{
    FFront.Show(TAction{TActionKind::ShowText, 0, Panel, Text});
}

bool TPortShell::OpenIfClosed()
{
    if (FPort.Connected())
        return false;
    FPort.Open();
    FDialogClosed = false;
    Show(kPanelPort, "COM: " + std::to_string(FPort.Number()));
    return true;
}

void TPortShell::TellLost()
{
    FDriver->LineLost();
}

void TPortShell::TellBack()
{
    FDriver->LineBack();
}

void TPortShell::CloseIfFailed()
{
    if (!FFailed)
        return;
    FFailed = false;
    FPort.Close();
    // A failure the driver met has been told to the core already.
    if (!std::exchange(FLossTold, false))
        TellLost();
}

bool TPortShell::OpenForKey()
{
    // A port that failed is opened afresh, not written to again.
    CloseIfFailed();
    bool Opened;
    try {
        Opened = OpenIfClosed();
    } catch (const std::exception&) {
        FPort.Close();
        Show(kPanelPort, "COM: unable to open");
        return false;
    }
    // Whichever way the port opens, the core hears of it: an upgrade that
    // waits for the line goes on.
    if (Opened)
        TellBack();
    return true;
}

void TPortShell::Reopen()
{
    if (FDialogUp)
        return;
    // An open port whose event thread has ended reports nothing any more: it
    // counts as failed, so that it is closed and opened again instead of
    // staying silent for good.
    std::string Why;
    if (FPort.Connected() && FPort.Stopped(Why)) {
        if (!FFailed)
            Show(kPanelStatus, Why.empty() ? "The serial port stopped reporting" : Why);
        FFailed = true;
    }
    CloseIfFailed();
    if (FPort.Connected())
        return;
    try {
        FPort.Open();
    } catch (const std::exception&) {
        FPort.Close();
        Show(kPanelPort, "COM: busy");
        // The port the dialog chose will not open: the line is lost (once;
        // the ticks that follow try again).
        if (std::exchange(FDialogClosed, false))
            TellLost();
        return;
    }
    FDialogClosed = false;
    Show(kPanelPort, "COM: " + std::to_string(FPort.Number()));
    TellBack();
}

void TPortShell::DialogOpens()
{
    FDialogUp = true;
    // No answer can come on a closed port: the upgrade waits for it. The
    // dialog's close supersedes a failure not yet handled.
    FDriver->PortDialog();
    FFailed = false;
    FLossTold = false;
    FPort.Close();
}

void TPortShell::DialogCloses()
{
    // The next tick opens the port with the dialog's settings.
    FDialogUp = false;
    FDialogClosed = true;
}

void TPortShell::Failed(const std::string& Message)
{
    FFailed = true;
    Show(kPanelPort, "COM: busy");
    Show(kPanelStatus, Message);
}

void TPortShell::SetRate(int Baud)
{
    FPort.SetRate(Baud);
}

int32_t TPortShell::Waiting()
{
    return FPort.Waiting();
}

int32_t TPortShell::Read(uint8_t* Into, int32_t Max)
{
    return FPort.Read(Into, Max);
}

void TPortShell::Write(const TFrameOut& Frame)
{
    // A command or request on a closed port opens it (a block goes only
    // where its erase went; nothing while the dialog has the port).
    if (Frame.Kind != TFrameKind::Block && !FDialogUp)
        OpenIfClosed();
    FPort.Write(Frame);
}

void TPortShell::SetMode(int Mode)
{
    FPort.SetRate(Mode == 1 ? kDataBaud : kCommandBaud);
}

void TPortShell::Lost()
{
    FFailed = true;
    FLossTold = true;
}

}  // namespace control
