// The POSIX state of TTransfer: a worker thread that steps the job until it
// ends. Private to src/platform.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/SerialDevice.h"
#include "platform/Transfer.h"
#include "TransferJob.h"

namespace platform {

struct TTransfer::TSystem {
    // Starts the worker; throws std::system_error when it cannot.
    TSystem(TSerialDevice::TSystem& Device, const TTransferJob& Job, int AbortFd);
    // Aborts, then waits for the worker.
    ~TSystem();
    TSystem(const TSystem&) = delete;
    TSystem& operator=(const TSystem&) = delete;

    void Wait();
    bool Finished() const;
    int Result(int32_t& Count) const;
    void Abort();
    bool IsWrite() const { return FJob.IsWrite; }
    void Run();

    TSerialDevice::TSystem& FDevice;
    TTransferJob FJob;  // the worker's alone until FDone
    int FAbortFd;       // eventfd; written by Abort from any thread
    mutable std::mutex FMutex;
    std::condition_variable FCond;
    bool FDone = false;  // guarded by FMutex
    int FError = 0;      // guarded by FMutex
    std::thread FWorker;
};

}  // namespace platform
