#include "vcl/Forms.h"
#include "vcl/Thread.h"
#include "vcl/console/MainLoop.h"

namespace vcl {

namespace {

TApplication TheApplication;

}  // namespace

TApplication* Application = &TheApplication;

struct TApplication::TImpl {
    TApplication* Previous = nullptr;  // the one this one stands in for
};

TApplication::TApplication() : TComponent(nullptr), FImpl(std::make_unique<TImpl>())
{
    // The newest application object is the program's (main() may make its
    // own in place of the built-in one).
    if (Application != this)
        FImpl->Previous = Application;
    Application = this;
}

TApplication::~TApplication()
{
    DestroyForms();
    if (Application == this)
        Application = FImpl->Previous ? FImpl->Previous : &TheApplication;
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
    console::Wake();
}

}  // namespace vcl
