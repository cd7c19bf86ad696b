#include "platform/DriverStandIn.h"

#include <atomic>

namespace platform {

namespace {
// Set by a test while no device is open; read by the device's calls.
std::atomic<TDriverStandIn*> StandIn{nullptr};
}  // namespace

void SetDriverStandIn(TDriverStandIn* NewStandIn)
{
    StandIn.store(NewStandIn);
}

TDriverStandIn* DriverStandIn()
{
    return StandIn.load();
}

}  // namespace platform
