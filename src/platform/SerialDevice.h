// TSerialDevice: one open serial line (a tty named through the COM port
// register), standing in for the handle-based serial calls of the port
// component: open, line settings, queue sizes, time-outs, transfers that
// finish at once or go on in the background, purge, bytes waiting and the
// wait for line events.
//
// Errors: every operation that can fail returns 0 or the errno of the call
// that failed; nothing here raises.
//
// Thread-safety: WaitEvent runs on one thread (the port's event thread);
// StopWait, RaiseEvents and the transfer calls may come from any other
// thread. Settings are applied by the port's callers, one at a time. The
// device must outlive every TTransfer it started.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/LineSettings.h"
#include "platform/Transfer.h"

namespace platform {

class TSerialDevice {
public:
    // Opens the device "COMn" names, read/write, non-blocking, not as the
    // controlling tty, exclusively (TIOCEXCL and an advisory lock), in raw
    // mode. 0 with Device set, or the errno: EBUSY when another opener has
    // set the tty's exclusive flag, EWOULDBLOCK when it holds the lock. A
    // failed open leaves a flag it did not set as it found it.
    static int Open(const std::string& ComName, std::unique_ptr<TSerialDevice>& Device);
    ~TSerialDevice();
    TSerialDevice(const TSerialDevice&) = delete;
    TSerialDevice& operator=(const TSerialDevice&) = delete;

    // Recorded only: Linux has no driver queue sizes to ask for. The input
    // size sets the 80 % mark of EV_RX80FULL.
    int SetQueueSizes(uint32_t InQueue, uint32_t OutQueue);
    // Applies what termios expresses: rate, data bits, parity and its check,
    // stop bits, CTS/RTS and XON/XOFF flow control with their characters,
    // DTR and RTS on or off. Stored only, without effect on the line: DSR
    // output flow control (OutxDsrFlow), DTR handshake, RTS toggle, the
    // error replacement character, discarding NULs, the XON/XOFF limits and
    // the EOF and event characters (the line raises no EV_RXFLAG).
    int SetLineSettings(const TLineSettings& Settings);
    int SetTimeouts(const TTimeouts& Timeouts);
    // Bytes waiting in the input queue.
    int BytesWaiting(int32_t& Count);
    // PURGE_* flags: the abort flags end the pending transfers of that
    // direction, the clear flags discard the queued bytes.
    int Purge(uint32_t Flags);

    // Starts a transfer of Count bytes. 0 when it finished at once (Done
    // holds the count), EINPROGRESS when it goes on in Pending, else the
    // errno. The buffer must stay valid until Pending has been released.
    int StartWrite(const void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending);
    int StartRead(void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending);

    // The EV_* bits that WaitEvent reports; others are dropped.
    int SetEventMask(uint32_t Mask);
    // Blocks until at least one masked event has happened since the last
    // report and returns 0 with all of them in Events; ECANCELED once
    // StopWait has been called (for good); another errno when the wait
    // itself failed. A line that has gone away is reported once as EV_RXCHAR
    // (so that its reader meets the failure); the next wait fails with EIO.
    int WaitEvent(uint32_t& Events);
    // Ends the current and every later WaitEvent; any thread.
    void StopWait();

    // The seam for the events a line may not produce (a pty has no modem
    // lines, breaks or line errors): the next wait reports Events as if the
    // line had raised them. Any thread.
    void RaiseEvents(uint32_t Events);

    const std::string& Path() const { return FPath; }

private:
    friend class TTransfer;
    explicit TSerialDevice(int Fd, std::string Path);
    int InitEventWait();
    int StartTransfer(TTransferJob Job, int32_t& Done, std::unique_ptr<TTransfer>& Pending);
    void NoteWritten();
    void Register(TTransfer* Transfer);
    void Unregister(TTransfer* Transfer);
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
    std::vector<TTransfer*> FTransfers;  // guarded by FMutex; live pending transfers

    // Bytes taken from the line (read, or discarded by a purge) and the
    // received total (taken + waiting) of the last EV_RXCHAR: a wake-up that
    // brings no new byte is not reported.
    std::mutex FReadMutex;
    uint64_t FConsumed = 0;      // guarded by FReadMutex; readers and purge
    uint64_t FReportedTotal = 0;  // guarded by FReadMutex; WaitEvent and purge

    // The event thread's alone.
    bool FHungUp = false;
    bool FTxDraining = false;
    bool FHasLineCounters = false;
    struct TLineCounters {
        int Cts = 0, Dsr = 0, Rng = 0, Dcd = 0, Brk = 0, Errors = 0;
    } FCounters;
};

}  // namespace platform
