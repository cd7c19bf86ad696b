// A read or write on a serial device that did not finish at once: it goes on
// in the background until it has moved every byte, its time-out has ended
// it, the line has failed or it has been aborted. POSIX: a worker thread of
// its own; Windows: an overlapped transfer with its own event.
//
// Thread-safety: Wait, Finished, Result and Abort may be called from any
// thread; the destructor from the one thread that owns the transfer. The
// destructor waits until the system no longer touches the buffer.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class TSerialDevice;

class TTransfer {
public:
    ~TTransfer();
    TTransfer(const TTransfer&) = delete;
    TTransfer& operator=(const TTransfer&) = delete;

    // Blocks until the transfer has ended.
    void Wait();
    bool Finished() const;
    // Once finished: 0 with the bytes moved in Count, or the code
    // (ErrCancelled when aborted). ErrPending while still running.
    int Result(int32_t& Count) const;
    // Asks for the transfer to end; returns at once. The destructor waits
    // until the system no longer touches the buffer.
    void Abort();

private:
    friend class TSerialDevice;  // starts transfers
    // The backend's state and calls: platform/posix/TransferSystem.h or
    // platform/win32/TransferSystem.h.
    struct TSystem;
    explicit TTransfer(std::unique_ptr<TSystem> System);

    const std::unique_ptr<TSystem> FSystem;
};

}  // namespace platform
