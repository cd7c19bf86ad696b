// corlith-flash as a child process of the test: its arguments, Ctrl+C, its
// exit status and what it wrote on standard output and standard error.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "support/TempFolder.h"

namespace flash_test {

struct TFlashResult {
    bool Ended = false;  // false: still running at the limit (then killed)
    int Status = -1;     // the exit status
    std::string Out;     // on a terminal: every byte it wrote there
    std::string Err;
};

// A terminal of the test's own for standard output, of this size.
struct TTerminal {
    unsigned short Columns = 80;
    unsigned short Rows = 24;
};

// Standard output and standard error closed, as cron or a service manager
// may start a program.
struct TClosedStandardOutput {};

class TFlashProcess {
public:
    // Starts the program with Args; its output goes to files of its own.
    // ClosedOut: standard output is a pipe that nobody reads (closed).
    explicit TFlashProcess(const std::vector<std::string>& Args, bool ClosedOut = false);
    // Standard output on a pty of Terminal's size (TERM=xterm), whose
    // master the test reads all along, so that the program never blocks.
    TFlashProcess(const std::vector<std::string>& Args, TTerminal Terminal);
    TFlashProcess(const std::vector<std::string>& Args, TClosedStandardOutput);
    ~TFlashProcess();
    TFlashProcess(const TFlashProcess&) = delete;
    TFlashProcess& operator=(const TFlashProcess&) = delete;

    // Ctrl+C, as the terminal sends it.
    void Interrupt();
    void Signal(int Number);
    // Waits for the end, at most Limit; a program still running then is
    // killed and reported as not ended.
    TFlashResult Wait(std::chrono::seconds Limit);

private:
    // Forks and runs the program; OutFd (if >= 0) becomes its standard output.
    void Start(const std::vector<std::string>& Args, int OutFd, bool Terminal, bool Closed = false);
    void EndReader();

    // The output files' folder; it goes after the program has ended.
    testing_support::TTempFolder FTemp{"corlith-flash-run"};
    const std::string FFolder = FTemp.Path().string();
    pid_t FPid = -1;
    int FMaster = -1;     // the terminal's master, -1: no terminal
    std::thread FReader;  // reads FMaster into FScreen until the program's side is closed
    std::string FScreen;
};

// Runs the program to its end (at most Limit).
TFlashResult RunFlashProgram(const std::vector<std::string>& Args, std::chrono::seconds Limit = std::chrono::seconds(90));

}  // namespace flash_test
