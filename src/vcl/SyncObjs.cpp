/*
 * Implements the event as a flag under a mutex with a condition variable: setting it wakes all
 * waiters, and each one rechecks the flag under the mutex before it returns.
 */
#include "vcl/SyncObjs.h"

namespace vcl {

void TManualResetEvent::SetEvent()
{
    {
        std::lock_guard Lock(FMutex);
        FSignaled = true;
    }
    FCond.notify_all();
}

void TManualResetEvent::ResetEvent()
{
    std::lock_guard Lock(FMutex);
    FSignaled = false;
}

bool TManualResetEvent::IsSet() const
{
    std::lock_guard Lock(FMutex);
    return FSignaled;
}

void TManualResetEvent::WaitFor()
{
    std::unique_lock Lock(FMutex);
    FCond.wait(Lock, [this] { return FSignaled; });
}

void TManualResetEvent::WaitFor(const std::atomic<bool>& Abandon)
{
    std::unique_lock Lock(FMutex);
    // A change of Abandon alone wakes nobody; the SetEvent after it does, and this test then
    // passes even if FSignaled is false again.
    FCond.wait(Lock, [&] { return FSignaled || Abandon.load(); });
}

TWaitResult TManualResetEvent::WaitFor(std::chrono::milliseconds Timeout)
{
    std::unique_lock Lock(FMutex);
    return FCond.wait_for(Lock, Timeout, [this] { return FSignaled; }) ? TWaitResult::wrSignaled
                                                                         : TWaitResult::wrTimeout;
}

}  // namespace vcl
