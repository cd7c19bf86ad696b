// A read or write on a serial device that did not finish at once: it goes on
// in a worker thread of its own until it has moved every byte, its time-out
// has ended it, the line has failed or it has been aborted.
//
// Thread-safety: Wait, Finished, Result and Abort may be called from any
// thread; the destructor from the one thread that owns the transfer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/LineSettings.h"

namespace platform {

class TSerialDevice;

// The state of one transfer, stepped by the caller at start and then by the
// worker. Not for use outside the platform layer.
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

class TTransfer {
public:
    ~TTransfer();
    TTransfer(const TTransfer&) = delete;
    TTransfer& operator=(const TTransfer&) = delete;

    // Blocks until the transfer has ended.
    void Wait();
    bool Finished() const;
    // Once finished: 0 with the bytes moved in Count, or the errno
    // (ECANCELED when aborted). EINPROGRESS while still running.
    int Result(int32_t& Count) const;
    // Asks the worker to stop; returns at once. The destructor waits until
    // the worker no longer touches the buffer.
    void Abort();
    bool IsWrite() const { return FJob.IsWrite; }

private:
    friend class TSerialDevice;
    TTransfer(TSerialDevice& Device, const TTransferJob& Job, int AbortFd);
    void Run();

    TSerialDevice& FDevice;
    TTransferJob FJob;  // the worker's alone until FDone
    int FAbortFd;       // eventfd; written by Abort from any thread
    mutable std::mutex FMutex;
    std::condition_variable FCond;
    bool FDone = false;  // guarded by FMutex
    int FError = 0;      // guarded by FMutex
    std::thread FWorker;
};

}  // namespace platform
