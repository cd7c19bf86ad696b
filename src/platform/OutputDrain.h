// The wait before a rate change: the bytes already written leave the port at
// the rate they were written for, not at the next one. A UART (and a USB
// adapter more so) still holds bytes after the program's write has ended; a
// rate turned under them sends their tail at the new rate, which the other
// side reads as garbage.
//
// The wait is bounded: the bytes queued when it starts need their time on
// the line at the old rate, plus kDrainMargin for the driver and the
// adapter. A queue that does not empty by then (flow control holds it, the
// adapter has stopped) ends the wait with ErrDrainTimeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/LineSettings.h"

namespace platform {

using namespace std::chrono_literals;

constexpr auto kDrainMargin = 200ms;

// Bits one character takes on the line: start, data, parity, stop.
uint32_t BitsPerChar(const TLineSettings& Settings);

// The time Count characters of BitsPerChar bits take at Rate (rounded up).
std::chrono::microseconds LineTime(uint32_t Count, uint32_t Rate, uint32_t BitsPerChar);

// Waits until Queued reports an empty output queue, sleeping for the line
// time of what is left between looks. 0, ErrDrainTimeout past the bound, or
// the code Queued failed with.
int DrainOutput(const std::function<int(uint32_t& Count)>& Queued, uint32_t Rate, uint32_t BitsPerChar);

}  // namespace platform
