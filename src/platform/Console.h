// The console a command-line program runs in: whether an output stream is a
// terminal that understands cursor movement, its size, a block of lines
// redrawn in place, and the user's interrupt (Ctrl+C on Linux and on
// Windows).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class TStream { Output, Error };

// Columns and rows of the terminal behind Stream; 0, 0 when it is not a terminal.
struct TTerminalSize { int Columns = 0; int Rows = 0; };
TTerminalSize TerminalSize(TStream Stream);

// A block of lines redrawn in place at the bottom of a live terminal. Each Draw
// replaces the lines of the previous Draw, in one whole write. Main thread only.
class TLiveLines {
public:
    explicit TLiveLines(TStream Stream);
    ~TLiveLines();  // calls Finish
    // Lines already cut to the terminal's width, without '\n'.
    void Draw(const std::vector<std::string>& Lines);
    // Writes Text (whole lines, each ending in '\n') above the live block, which is then
    // drawn again below it: records shown on a terminal are never overwritten.
    void Print(const std::string& Text);
    // Leaves the last drawn lines on screen; later output goes below them.
    void Finish();
private:
    struct TSystem;
    std::unique_ptr<TSystem> FSystem;
};

// True when Stream is a terminal on which the program may redraw lines
// (TLiveLines): on Linux a terminal that takes ANSI cursor movement, on
// Windows any console (drawn through the console's own calls).
bool IsLiveTerminal(TStream Stream);

// From now on, Ctrl+C (and, on Linux, SIGTERM) no longer ends the process:
// it is counted, and InterruptRequested becomes true. A second Ctrl+C while
// the first is handled ends the process at once, as the default would.
// On Linux a lost terminal or output no longer ends it either: SIGHUP is
// noted (HangUpReceived) and SIGPIPE ignored, so that a write to a closed
// pipe fails with EPIPE instead.
void CatchInterrupt();
// Back to the default handling; the count stays.
void ReleaseInterrupt();
// True once an interrupt has arrived since CatchInterrupt. Any thread.
bool InterruptRequested();
// The exit status that tells the first interrupt: 128 + its signal (130
// for Ctrl+C, 143 for SIGTERM); 130 on Windows.
int InterruptExitStatus();
// True once the terminal has hung up since CatchInterrupt. Any thread.
bool HangUpReceived();
// Forgets an interrupt that has been handled (for a program that catches
// again, or a test).
void ClearInterrupt();

}  // namespace platform
