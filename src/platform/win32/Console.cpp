#include "platform/Console.h"

#include <atomic>

#include <windows.h>

namespace platform {

namespace {

// Written by the console's control thread, read by any thread.
std::atomic<int> Interrupts{0};

BOOL WINAPI OnControl(DWORD Event)
{
    if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT && Event != CTRL_CLOSE_EVENT)
        return FALSE;
    // A second interrupt while the first is handled: the default ends the
    // process.
    return Interrupts.fetch_add(1) == 0 ? TRUE : FALSE;
}

}  // namespace

bool IsLiveTerminal(TStream Stream)
{
    HANDLE Handle = ::GetStdHandle(Stream == TStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD Mode = 0;
    if (Handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(Handle, &Mode))
        return false;  // a pipe or a file
    // Cursor movement needs the console's virtual-terminal mode (Windows 10
    // and later); an older console gets plain lines.
    return (Mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           ::SetConsoleMode(Handle, Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void CatchInterrupt()
{
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void ReleaseInterrupt()
{
    ::SetConsoleCtrlHandler(OnControl, FALSE);
}

bool InterruptRequested()
{
    return Interrupts.load() > 0;
}

int InterruptExitStatus()
{
    return 130;
}

bool HangUpReceived()
{
    return false;
}

void ClearInterrupt()
{
    Interrupts.store(0);
}

}  // namespace platform
