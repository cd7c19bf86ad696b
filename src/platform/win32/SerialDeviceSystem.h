// The Windows state of TSerialDevice: the port's handle, the program's own
// claim on the port, and the event wait of the event thread: the system's
// WaitCommEvent, or, where the driver fails it, a watch over the queues and
// the line status. Private to src/platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/OutputDrain.h"
#include "platform/SerialDevice.h"
#include "platform/Transfer.h"

namespace platform {

struct TSerialDevice::TSystem {
    TSystem(void* Handle, void* Claim);
    ~TSystem();
    TSystem(const TSystem&) = delete;
    TSystem& operator=(const TSystem&) = delete;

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

    // For a pended read as it is released: counted if it finished, and
    // forgotten.
    void ForgetRead(TTransfer::TSystem* Transfer);

    int StartTransfer(bool IsWrite, void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending);
    int LookAtQueues(uint32_t& InQueue, uint32_t& OutQueue);
    int ArmWait(bool& Completed);
    void EndWait();
    int WaitFailed(uint32_t& Events);
    int WatchEvents(uint32_t& Events, bool& Retry);
    int ReportGone(int Error, uint32_t& Events);
    void StartWatching(bool UntilEmpty);
    void CountFinishedReads();

    void* const FHandle;  // HANDLE of \\.\COMn, opened overlapped
    void* const FClaim;   // named mutex: the port is in use by this program (Wine shares ports)
    void* FStopEvent = nullptr;   // manual reset; once set every wait ends
    void* FRaiseEvent = nullptr;  // auto reset; wakes the wait for raised events

    std::mutex FMutex;
    uint32_t FMask = 0;         // guarded by FMutex
    uint32_t FRaised = 0;       // guarded by FMutex; RaiseEvents to WaitEvent
    bool FRetryWait = false;    // guarded by FMutex; a new mask: try the system's wait again
    TTimeouts FTimeouts;        // guarded by FMutex; as last set
    uint32_t FInQueueSize = 0;  // guarded by FMutex; the 80 % mark of EV_RX80FULL while watching
    // What the watch tells new bytes, an emptied output queue and line
    // errors by: bytes taken from the input queue (by reads, finished at
    // once or pended, and by purges), whether a write was started since the
    // last look, and the errors that every ClearCommError clears.
    uint64_t FConsumed = 0;               // guarded by FMutex; callers and transfers to WaitEvent
    bool FWritten = false;                // guarded by FMutex; callers to WaitEvent
    uint32_t FCommErrors = 0;             // guarded by FMutex; CE_* bits not yet reported
    std::vector<TTransfer::TSystem*> FPendingReads;  // guarded by FMutex; reads that pended, until released
    std::atomic<int> FWaitPath{0};        // TWaitPath; written by the event thread

    TTransmitter FTransmitter;  // guarded by FMutex; settings callers and writers

    // The event thread's alone: the armed WaitCommEvent writes the record's
    // mask and signals FWaitEvent through its OVERLAPPED until it completes.
    struct TWaitRecord;
    std::unique_ptr<TWaitRecord> FWait;
    void* FWaitEvent = nullptr;  // manual reset, created set
    bool FWaitArmed = false;
    // Set once the driver has refused or failed an event wait; a new mask
    // tries the system's wait again (FRetryWait). Set too while bytes wait
    // unread on a driver whose wait then ends at once (Wine):
    // FWatchUntilEmpty.
    bool FWatching = false;
    bool FWatchUntilEmpty = false;
    uint64_t FReportedTotal = 0;  // received total (consumed + waiting) at the last look or report
    bool FTxPending = false;     // a write has not yet been seen leave the output queue
    bool FUnreadSeen = false;    // the last look found reported bytes still unread
    bool FModemSeen = false;     // FModem holds a look at the modem lines
    bool FNoModem = false;       // the driver has no modem status (a pty under Wine)
    uint32_t FModem = 0;         // MS_* bits at the last look
    int64_t FLastActivityMs = 0;  // GetTickCount64 of the last byte received or write seen
    int FGoneError = 0;          // the line has gone: every later wait fails with this
};

}  // namespace platform
