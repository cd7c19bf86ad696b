/*
 * Keeps pending requests in a ring: FHead is the oldest entry and FCount the number held, with
 * indexes wrapping at kCapacity.
 */
#include "link/PendingRequests.h"

namespace devlink {

void TPendingRequests::Push(const TPendingRequest& Request)
{
    if (FCount == kCapacity)
        Pop();
    FItems[(FHead + FCount) % kCapacity] = Request;
    ++FCount;
}

std::optional<TPendingRequest> TPendingRequests::Match(int64_t FrameStart)
{
    if (FCount == 0 || FrameStart < Front().Mark)
        return std::nullopt;
    const TPendingRequest Answered = Front();
    Pop();
    return Answered;
}

void TPendingRequests::Pop()
{
    if (FCount == 0)
        return;
    // From index 15 the head wraps to 0; the old entry is left to be overwritten.
    FHead = (FHead + 1) % kCapacity;
    --FCount;
}

void TPendingRequests::AbandonAll()
{
    for (int I = 0; I < FCount; ++I)
        FItems[(FHead + I) % kCapacity].Abandoned = true;
}

}  // namespace devlink
