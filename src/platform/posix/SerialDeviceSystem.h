// The POSIX state of TSerialDevice: the tty, the epoll set of the event wait
// and what the wait remembers between rounds. Private to src/platform.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/OutputDrain.h"
#include "platform/SerialDevice.h"
#include "TransferJob.h"

namespace platform {

struct TSerialDevice::TSystem {
    TSystem(int Fd, std::string Path);
    ~TSystem();
    TSystem(const TSystem&) = delete;
    TSystem& operator=(const TSystem&) = delete;

    int InitEventWait();
    int SetQueueSizes(uint32_t InQueue, uint32_t OutQueue);
    int SetLineSettings(const TLineSettings& Settings);
    int SetTimeouts(const TTimeouts& Timeouts);
    int BytesWaiting(int32_t& Count);
    int Purge(uint32_t Flags);
    int StartWrite(const void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending);
    int StartRead(void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending);
    int SetEventMask(uint32_t Mask);
    int WaitEvent(uint32_t& Events);
    void StopWait();
    void RaiseEvents(uint32_t Events);
    TWaitPath WaitPath() const;

    // For the transfers: a write has moved Count bytes (EV_TXEMPTY follows), and
    // the live pending transfers that a purge aborts.
    void NoteWritten(int32_t Count);
    void Register(TTransfer::TSystem* Transfer);
    void Unregister(TTransfer::TSystem* Transfer);

    int StartTransfer(TTransferJob Job, int32_t& Done, std::unique_ptr<TTransfer>& Pending);
    uint32_t PollLineCounters();
    bool NewBytesArrived();

    const int FFd;
    const std::string FPath;
    int FEpollFd = -1;  // the tty (edge-triggered), FStopFd and FKickFd
    int FStopFd = -1;   // eventfd; once written it stays readable
    int FKickFd = -1;   // eventfd; wakes the wait for raised events and writes

    std::mutex FMutex;
    TTimeouts FTimeouts;               // guarded by FMutex; callers and WaitEvent
    uint32_t FInQueueSize = 0;         // guarded by FMutex
    uint32_t FMask = 0;                // guarded by FMutex
    uint32_t FRaised = 0;              // guarded by FMutex; RaiseEvents to WaitEvent
    bool FWritten = false;             // guarded by FMutex; transfers to WaitEvent
    std::vector<TTransfer::TSystem*> FTransfers;  // guarded by FMutex; live pending transfers

    // Bytes taken from the line (read, or discarded by a purge) and the
    // received total (taken + waiting) of the last EV_RXCHAR: a wake-up that
    // brings no new byte is not reported.
    std::mutex FReadMutex;
    uint64_t FConsumed = 0;      // guarded by FReadMutex; readers and purge
    uint64_t FReportedTotal = 0;  // guarded by FReadMutex; WaitEvent and purge

    TTransmitter FTransmitter;         // guarded by FMutex; settings callers and writers
    // Set at open when this device turned the driver's low latency on.
    bool FLowLatencySet = false;

    // The event thread's alone.
    bool FHungUp = false;
    bool FTxDraining = false;
    bool FHasLineCounters = false;
    struct TLineCounters {
        int Cts = 0, Dsr = 0, Rng = 0, Dcd = 0, Brk = 0, Errors = 0;
    } FCounters;
};

}  // namespace platform
