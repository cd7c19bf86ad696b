// The state of one transfer of the POSIX backend, stepped by the caller at
// start and then by the transfer's worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/LineSettings.h"

namespace platform {

struct TTransferJob {
    using TClock = std::chrono::steady_clock;

    int Fd = -1;
    bool IsWrite = false;
    unsigned char* Buffer = nullptr;  // the caller's; read from for a write
    int32_t Count = 0;
    int32_t Done = 0;
    // Read modes of the time-outs: return at once with what waits; wait for
    // the first byte up to a bound; or wait for Count bytes under the bounds.
    bool ReturnAtOnce = false;
    bool FirstByteEnds = false;
    std::optional<TClock::time_point> TotalDeadline;
    std::optional<std::chrono::milliseconds> Interval;
    TClock::time_point LastByte;
    // For reads: the device's count of bytes taken from the line, moved
    // under its lock together with each read.
    std::mutex* ReadLock = nullptr;
    uint64_t* Consumed = nullptr;

    TTransferJob(int AFd, bool AIsWrite, void* ABuffer, int32_t ACount, const TTimeouts& Timeouts);

    // Moves bytes; waits (for the line, the bounds or AbortFd) only when
    // MayWait. Returns true when the transfer has ended, with Error set (0
    // for success, ECANCELED when aborted).
    bool Step(bool MayWait, int AbortFd, int& Error);
};

}  // namespace platform
