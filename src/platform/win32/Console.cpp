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

HANDLE StdHandle(TStream Stream)
{
    return ::GetStdHandle(Stream == TStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

bool IsLiveTerminal(TStream Stream)
{
    // Any console: TLiveLines draws through the console's own calls, which
    // every console takes, whether or not it interprets escape sequences.
    CONSOLE_SCREEN_BUFFER_INFO Info{};
    return ::GetConsoleScreenBufferInfo(StdHandle(Stream), &Info);  // false for a pipe or a file
}

TTerminalSize TerminalSize(TStream Stream)
{
    CONSOLE_SCREEN_BUFFER_INFO Info{};
    if (!::GetConsoleScreenBufferInfo(StdHandle(Stream), &Info))
        return {};
    return {Info.srWindow.Right - Info.srWindow.Left + 1, Info.srWindow.Bottom - Info.srWindow.Top + 1};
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
