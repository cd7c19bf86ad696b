#include "platform/PlatformCalls.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {
// Set by the installing thread, read by every thread that makes a call.
std::mutex ObserverMutex;
TCallObserver Observer;             // guarded by ObserverMutex
std::atomic<bool> HasObserver{false};
}  // namespace

void SetCallObserver(TCallObserver NewObserver)
{
    std::lock_guard Lock(ObserverMutex);
    Observer = std::move(NewObserver);
    HasObserver.store(static_cast<bool>(Observer));
}

void NoteCall(TPlatformCall Call)
{
    if (!HasObserver.load())
        return;
    std::lock_guard Lock(ObserverMutex);
    if (Observer)
        Observer(Call);
}

}  // namespace platform
