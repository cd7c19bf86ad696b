/*
 * Drives the main thread: Initialize prepares the common controls and the wake-up for Synchronize,
 * then Run shows the main form and handles messages. The loop ends on Terminate's atomic flag, a
 * failed wait, or a main form gone or hidden; the forms are destroyed afterwards.
 */
#include <windows.h>
#include <commctrl.h>


#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"
#include "vcl/Thread.h"
#include "vcl/win32/WinSupport.h"

namespace vcl {

struct TApplication::TImpl {
    bool InRun = false;
};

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
    INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&Controls);
    SetMainThread();
    detail::UtilityWindow();
    // Synchronize keeps its own queue; the posted message only wakes
    // whichever message loop the main thread runs (the main loop, a modal
    // form's or a message box's).
    SetSynchronizeWakeup([] { detail::WakeMainThread(); });
}

void TApplication::SetTitle(const std::string& Value)
{
    FTitle = Value;
}

void TApplication::Run()
{
    if (FMainForm && !FTerminated.load()) {
        FMainForm->Show();
        FImpl->InRun = true;
        while (!FTerminated.load() && FMainForm && FMainForm->Visible())
            if (!detail::WaitAndProcessMessage())
                break;
        FImpl->InRun = false;
    }
    DestroyForms();
}

void TApplication::ProcessMessages()
{
    CheckSynchronize();
    MSG Message;
    while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message is already off the queue here, so it is posted again with its exit code
        // for the enclosing loop to find.
        if (Message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(Message.wParam));
            return;
        }
        detail::ProcessMessage(Message);
    }
}

void TApplication::Terminate()
{
    // Set before the wake-up, so that a loop woken by it finds the flag when it tests its
    // condition.
    FTerminated.store(true);
    detail::WakeMainThread();
}

}  // namespace vcl
