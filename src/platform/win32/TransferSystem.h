// The Windows state of TTransfer: one overlapped ReadFile or WriteFile with a
// manual-reset event of its own, on a buffer of its own. The system writes
// (or reads) only that buffer, never the caller's: a transfer that a cancel
// does not end keeps both its record and its buffer, and the caller's buffer
// can go at once. Private to src/platform.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/SerialDevice.h"
#include "platform/Transfer.h"

struct _OVERLAPPED;  // <minwinbase.h>

namespace platform {

struct TTransfer::TSystem {
    TSystem(TSerialDevice::TSystem& Device, bool IsWrite, void* Target, uint32_t Length);
    // Cancels a pending transfer and waits (within a bound) for its end.
    ~TSystem();
    TSystem(const TSystem&) = delete;
    TSystem& operator=(const TSystem&) = delete;

    void Wait();
    bool Finished() const;
    int Result(int32_t& Count) const;
    void Abort();
    void Deliver() const;

    TSerialDevice::TSystem& FDevice;
    void* const FPort;  // HANDLE of the device's port
    const bool FIsWrite;
    char* const FTarget;  // the caller's buffer of a read; the bytes go there once it has finished
    const uint32_t FLength;
    std::unique_ptr<_OVERLAPPED> FOverlapped;  // its hEvent is the transfer's event
    std::unique_ptr<char[]> FBuffer;           // what the system reads into or writes from
    bool FPending = false;        // the system may still be moving bytes
    bool FCounted = false;        // guarded by the device's FMutex: a read's bytes are in FConsumed
    mutable bool FDelivered = false;  // the owner's: a read's bytes are in the caller's buffer
};

}  // namespace platform
