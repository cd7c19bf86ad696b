// A manual-reset event usable from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vcl {

enum class TWaitResult { wrSignaled, wrTimeout };

class TManualResetEvent {
public:
    explicit TManualResetEvent(bool InitialState = false) : FSignaled(InitialState) {}

    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    // Waits until the event is signalled; it stays signalled.
    void WaitFor();
    // Waits until the event is signalled or Abandon is true. A thread that
    // sets Abandon and then calls SetEvent always ends the wait, even when
    // another thread resets the event in between.
    void WaitFor(const std::atomic<bool>& Abandon);
    TWaitResult WaitFor(std::chrono::milliseconds Timeout);

private:
    mutable std::mutex FMutex;
    std::condition_variable FCond;
    bool FSignaled;  // guarded by FMutex
};

}  // namespace vcl
