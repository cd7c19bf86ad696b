/*
 * Drives a console program: Run shows the main form, turns the event loop until the form is hidden
 * or the application is terminated, then destroys the forms.
 */
#include "vcl/Forms.h"
#include "vcl/Thread.h"
#include "vcl/console/MainLoop.h"

namespace vcl {

struct TApplication::TImpl {};

TApplication::TApplication() : TComponent(nullptr), FImpl(std::make_unique<TImpl>())
{
    TakeOver();
}

TApplication::~TApplication()
{
    HandBack();
}

void TApplication::Initialize()
{
    // A call queued by Synchronize wakes the main thread's wait.
    SetSynchronizeWakeup([] { console::Wake(); });
}

void TApplication::SetTitle(const std::string& Value)
{
    FTitle = Value;
}

void TApplication::Run()
{
    if (FMainForm && !FTerminated.load()) {
        FMainForm->Show();
        while (!FTerminated.load() && FMainForm && FMainForm->Visible())
            console::RunOnce(true);
    }
    DestroyForms();
}

void TApplication::ProcessMessages()
{
    console::RunOnce(false);
}

void TApplication::Terminate()
{
    FTerminated.store(true);
    // Without this a sleeping loop would not see the flag before its next timer or other wake-up.
    console::Wake();
}

}  // namespace vcl
