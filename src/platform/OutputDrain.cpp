#include "platform/OutputDrain.h"

#include <algorithm>
#include <thread>

#include "platform/SystemErrors.h"

namespace platform {

namespace {
// The shortest sleep between two looks at the queue.
constexpr auto kLookInterval = 1ms;
}  // namespace

uint32_t BitsPerChar(const TLineSettings& S)
{
    const uint32_t Parity = S.Parity == TParityKind::None ? 0 : 1;
    const uint32_t Stop = S.StopBits == TStopBitsKind::One ? 1 : 2;
    return 1 + S.ByteSize + Parity + Stop;
}

std::chrono::microseconds LineTime(uint32_t Count, uint32_t Rate, uint32_t Bits)
{
    if (Rate == 0)
        return 0us;
    const uint64_t Micros = (uint64_t(Count) * Bits * 1'000'000 + Rate - 1) / Rate;
    return std::chrono::microseconds(Micros);
}

void TTransmitter::Sent(uint32_t Count, TClock::time_point WrittenAt)
{
    // The bytes start leaving when the line is free of the earlier ones, and
    // not before the write that queued them has completed; no more of the
    // earlier ones can still be leaving than the driver and the adapter hold.
    const TClock::time_point Free =
        std::min(std::max(BusyUntil, WrittenAt), WrittenAt + LineTime(kMostBytesStillLeaving, Rate, BitsPerChar));
    BusyUntil = Free + LineTime(Count, Rate, BitsPerChar);
}

int DrainOutput(const TTransmitter& Transmitter, const std::function<int(uint32_t& Count)>& Queued)
{
    using Clock = std::chrono::steady_clock;
    const uint32_t Rate = Transmitter.Rate;
    const uint32_t Bits = Transmitter.BitsPerChar;
    // Bounded by construction: no later than the line time of the bytes
    // written, counted from their write.
    if (Clock::now() < Transmitter.BusyUntil)
        std::this_thread::sleep_until(Transmitter.BusyUntil);
    uint32_t Count = 0;
    if (const int Error = Queued(Count))
        return Error;
    if (Count == 0)
        return 0;
    const Clock::time_point Deadline = Clock::now() + LineTime(Count, Rate, Bits) + kDrainMargin;
    for (;;) {
        const Clock::time_point Now = Clock::now();
        if (Now >= Deadline)
            return ErrDrainTimeout;
        const auto Left = std::chrono::duration_cast<std::chrono::microseconds>(Deadline - Now);
        std::this_thread::sleep_for(std::clamp<std::chrono::microseconds>(LineTime(Count, Rate, Bits),
                                                                         kLookInterval, Left));
        if (const int Error = Queued(Count))
            return Error;
        if (Count == 0)
            return 0;
    }
}

}  // namespace platform
