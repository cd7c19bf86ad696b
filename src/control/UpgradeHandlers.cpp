// The main window's share of the upgrade: its keys, the received-characters
// handler and the pacing thread's tick go to the upgrade driver, which feeds
// the core and carries its actions out (WindowShell.cpp).
#include "control/programmer.h"

#include "control/PortShell.h"
#include "image/WorkingImage.h"
#include "link/Frames.h"
#include "link/Senders.h"
#include "serial/Comms.h"
#include "vcl/ExtCtrls.h"

namespace control {

using namespace devlink;

void TForm1::BeginUpgrade(TEventKind Kind)
{
    if (FPortShell->OpenForKey())
        FDriver->Key(Kind);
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
    FDriver->Key(TEventKind::SwitchStatus);
}

void TForm1::SendCode(vcl::TObject*)
{
    if (FPortShell->OpenForKey())
        FDriver->Key(TEventKind::SendProgram);
}

void TForm1::PacingTick()
{
    if (FPortShell->DialogUp())
        return;
    FDriver->Tick();
}

void TForm1::FWID1Click(vcl::TObject*)
{
    if (FPortShell->OpenForKey())
        SendCommand(*FLink, CmdFwId);
}

void TForm1::est1Click(vcl::TObject*)
{
    FState->TestMode = !FState->TestMode;
    Timer2->SetEnabled(FState->TestMode);
}

void TForm1::Rx(vcl::TObject*, int32_t)
{
    FDriver->Receive();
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
