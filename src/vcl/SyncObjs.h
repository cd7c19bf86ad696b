// A manual-reset event usable from any thread.
#pragma once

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
    TWaitResult WaitFor(std::chrono::milliseconds Timeout);

private:
    mutable std::mutex FMutex;
    std::condition_variable FCond;
    bool FSignaled;  // guarded by FMutex
};

}  // namespace vcl
