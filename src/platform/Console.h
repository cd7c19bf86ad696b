// The console a command-line program runs in: whether an output stream is a
// terminal that understands cursor movement, and the user's interrupt
// (Ctrl+C on Linux and on Windows).
#pragma once

namespace platform {

enum class TStream { Output, Error };

// True when Stream is a terminal on which the program may redraw lines
// (ANSI cursor movement; on Windows, turned on here when the console can).
bool IsLiveTerminal(TStream Stream);

// From now on, Ctrl+C (and, on Linux, SIGTERM) no longer ends the process:
// it is counted, and InterruptRequested becomes true. A second Ctrl+C while
// the first is handled ends the process at once, as the default would.
void CatchInterrupt();
// Back to the default handling; the count stays.
void ReleaseInterrupt();
// True once an interrupt has arrived since CatchInterrupt. Any thread.
bool InterruptRequested();
// Forgets an interrupt that has been handled (for a program that catches
// again, or a test).
void ClearInterrupt();

}  // namespace platform
