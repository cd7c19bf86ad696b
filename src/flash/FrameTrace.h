// corlith-flash's --trace: one line on standard error for every frame that
// goes out or comes in on any port, with the time since the run began, the
// port, the direction, the line's mode, the frame's meaning and its bytes.
//
// Thread-safety: Frame is called by whichever thread writes or reads a
// frame (the main thread, the pacing threads); a lock keeps the lines whole
// and in the order they were told. A failed write (a closed standard error)
// is dropped: the trace never costs an upgrade.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "link/Link.h"

namespace flash {

// The trace line of Seen on Port, Seconds after the start, without its
// newline: "   2.310 s COM3 out data mode: Program block 17 of 40 at 0xF8000
// [10 04 08 04 ...]". AddressOffset numbers the Program blocks.
std::string TraceLine(double Seconds, const std::string& Port, const devlink::TFrameSeen& Seen,
                      int32_t AddressOffset);

class TFrameTrace {
public:
    explicit TFrameTrace(std::FILE* Stream) : FStream(Stream) {}

    void Frame(const std::string& Port, const devlink::TFrameSeen& Seen, int32_t AddressOffset);

private:
    std::FILE* const FStream;
    const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    std::mutex FMutex;  // one line at a time, from any thread
};

}  // namespace flash
