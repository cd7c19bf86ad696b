/*
 * Turns interrupt and hang-up signals into lock-free flags that the handlers set and the program
 * polls at its own pace. CatchInterrupt installs the handlers; from then on the queries tell what
 * has arrived until ClearInterrupt forgets it. ReleaseInterrupt gives the signals back their
 * default actions but leaves the recorded state as it is.
 */
#include "platform/Console.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <unistd.h>

namespace platform {

namespace {

// Written by the signal handler, read by any thread.
std::atomic<int> Interrupts{0};
std::atomic<int> FirstSignal{0};
std::atomic<bool> HungUp{false};
static_assert(std::atomic<int>::is_always_lock_free);

void OnHangUp(int)
{
    HungUp.store(true);
}

void OnInterrupt(int Signal)
{
    int None = 0;
    // Succeeds only while FirstSignal is 0, so a SIGTERM that follows a SIGINT leaves SIGINT as
    // the reason for the exit status.
    FirstSignal.compare_exchange_strong(None, Signal);
    // A second interrupt while the program is still ending the first:
    // the user insists, the default action ends the process.
    if (Interrupts.fetch_add(1) > 0) {
        ::signal(Signal, SIG_DFL);
        ::raise(Signal);
    }
}

}  // namespace

bool IsLiveTerminal(TStream Stream)
{
    const int Fd = Stream == TStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    if (!::isatty(Fd))
        return false;
    const char* Term = std::getenv("TERM");
    return Term && *Term && std::strcmp(Term, "dumb") != 0;
}

void CatchInterrupt()
{
    struct sigaction Action {};
    Action.sa_handler = OnInterrupt;
    ::sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &Action, nullptr);
    ::sigaction(SIGTERM, &Action, nullptr);
    struct sigaction HangUp {};
    HangUp.sa_handler = OnHangUp;
    ::sigemptyset(&HangUp.sa_mask);
    HangUp.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &HangUp, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

void ReleaseInterrupt()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
}

int InterruptExitStatus()
{
    const int Signal = FirstSignal.load();
    // The shell's convention for death by signal: SIGINT (2) gives 130, SIGTERM (15) gives 143.
    // With no signal recorded it is 130 too.
    return 128 + (Signal ? Signal : SIGINT);
}

bool HangUpReceived()
{
    return HungUp.load();
}

bool InterruptRequested()
{
    return Interrupts.load() > 0;
}

void ClearInterrupt()
{
    Interrupts.store(0);
    FirstSignal.store(0);
    HungUp.store(false);
}

}  // namespace platform
