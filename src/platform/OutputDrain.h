// The wait before a rate change: the bytes already written leave the port at
// the rate they were written for, not at the next one. A UART (and a USB
// adapter more so) still holds bytes after the program's write has ended; a
// rate turned under them sends their tail at the new rate, which the other
// side reads as garbage.
//
// The wait is bounded: the last write's bytes need their time on the line,
// and the bytes queued when the driver is first asked need theirs at the
// old rate, plus kDrainMargin for the driver and the adapter. A queue that
// does not empty by then (flow control holds it, the adapter has stopped)
// ends the wait with ErrDrainTimeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/LineSettings.h"

namespace platform {

using namespace std::chrono_literals;

constexpr auto kDrainMargin = 200ms;
// The most bytes that can still be leaving when a write completes: a
// driver's write buffer (a page) and a USB adapter's own FIFO. A peer that
// answers faster than the line (a pty) cannot make the wait grow past their
// time on the line, however many frames were written.
constexpr uint32_t kMostBytesStillLeaving = 4096 + 1024;

// Bits one character takes on the line: start, data, parity, stop.
uint32_t BitsPerChar(const TLineSettings& Settings);

// The time Count characters of BitsPerChar bits take at Rate (rounded up).
std::chrono::microseconds LineTime(uint32_t Count, uint32_t Rate, uint32_t BitsPerChar);

// The port's transmitter as the line's time tells it: the rate in force and
// when the bytes written so far will have left. A driver's queue shows only
// what it still holds (a USB adapter's own buffer is not counted, a pty
// holds nothing), so the drain also waits out the written bytes' time on the
// line. Each write's bytes follow those still leaving, from the moment the
// write completed: two writes back to back keep the line busy for both, up
// to kMostBytesStillLeaving before each write.
struct TTransmitter {
    using TClock = std::chrono::steady_clock;
    uint32_t Rate = 0;  // 0: no settings applied yet
    uint32_t BitsPerChar = 10;
    TClock::time_point BusyUntil{};

    // A write of Count bytes completed at WrittenAt.
    void Sent(uint32_t Count, TClock::time_point WrittenAt);
};

// Waits until the bytes written have had their time on the line and Queued
// reports an empty output queue, sleeping for the line time of what is left
// between looks. 0, ErrDrainTimeout when the queue outlasts its bound, or
// the code Queued failed with.
int DrainOutput(const TTransmitter& Transmitter, const std::function<int(uint32_t& Count)>& Queued);

}  // namespace platform
