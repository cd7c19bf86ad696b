// The main window's port: its life (opened by the keys and by the pacing
// thread's reopen step, closed for the Serial Port dialog, the upgrade core
// told of the line lost and back) is the port shell's; the window hands it
// the moments.
#include "control/programmer.h"

#include "control/PortShell.h"
#include "serial/Comms.h"
#include "serial/LineFailure.h"
#include "serial/SelFrm.h"
#include "vcl/ExtCtrls.h"

namespace control {

void TForm1::SetPortDialog(serial::TForm2* Dialog)
{
    FPortDialog = Dialog;
    if (Dialog)
        Dialog->OnRateChosen = [this](serial::TBaudRate Rate) {
            FPortShell->SetRate(Rate == serial::br38400 ? TPortShell::kDataBaud : TPortShell::kCommandBaud);
        };
}

void TForm1::ReopenPort()
{
    FPortShell->Reopen();
}

void TForm1::PortFailed(const std::string& Message)
{
    FPortShell->Failed(serial::LineFailureText(Message));
}

void TForm1::PortSetup(vcl::TObject*)
{
    Timer1->SetEnabled(false);
    TickEvent.ResetEvent();
    // While the dialog is up, a tick already under way reopens nothing. And
    // whatever PortSetup ends with (an entry that is no port number: an
    // error the user sees), the port is opened again and the timer runs.
    struct TRestart {
        TForm1& Form;
        ~TRestart()
        {
            Form.FPortShell->DialogCloses();
            Form.Timer1->SetEnabled(true);
        }
    } Restart{*this};
    FPortShell->DialogOpens();
    if (FPortDialog)
        FPortDialog->ShowPropForm();
}

}  // namespace control
