#include "SerialDeviceSystem.h"

#include <algorithm>
#include <cctype>

#include "platform/DriverStandIn.h"
#include "platform/LineSettings.h"
#include "platform/OutputDrain.h"
#include "platform/PlatformCalls.h"
#include "platform/SystemErrors.h"
#include "platform/win32/LineStatusEvents.h"
#include "TransferSystem.h"

// After the platform headers: <windows.h> defines EV_*, PURGE_* and MAXDWORD
// as macros, with the values that LineSettings.h gives them.
#include <windows.h>

namespace platform {

namespace {

static_assert(sizeof(DCB) == 28, "the DCB the line settings are built into");

// How long ending an armed event wait may take. Windows ends it at once (a
// cancel, or a new event mask); a wait that does not end keeps its record.
constexpr DWORD kEndWaitBoundMs = 5000;

// How often the wait that watches the line looks at it: often while bytes
// flow (for kBusySpanMs after a byte arrived or a write started), seldom
// when the line is quiet. Bytes that come after a quiet spell (the answer
// to a write comes after the write) are seen within kQuietPollMs.
constexpr DWORD kBusyPollMs = 1;
constexpr DWORD kQuietPollMs = 200;
constexpr ULONGLONG kBusySpanMs = 1000;

// The events that the modem status tells.
constexpr uint32_t kModemEvents = EV_CTS | EV_DSR | EV_RING | EV_RLSD;

int LastError()
{
    return int(::GetLastError());
}

// The device namespace names every COM number, COM10 and above included,
// which the plain name does not.
std::string DeviceName(const std::string& ComName)
{
    return "\\\\.\\" + ComName;
}

// The name of the kernel object that marks a port as held by this program,
// one per port and session. Windows refuses a second open of a port by
// itself; Wine does not, and two programs on one line would read each
// other's answers.
std::string ClaimName(const std::string& ComName)
{
    std::string Upper = ComName;
    std::transform(Upper.begin(), Upper.end(), Upper.begin(), [](unsigned char C) { return char(std::toupper(C)); });
    return "Local\\corlith-serial-port-" + Upper;
}

}  // namespace

// What an armed event wait writes into; it must outlive the wait.
struct TSerialDevice::TSystem::TWaitRecord {
    OVERLAPPED Overlapped{};
    DWORD Mask = 0;
};

TSerialDevice::TSystem::TSystem(void* Handle, void* Claim)
    : FHandle(Handle),
      FClaim(Claim),
      FStopEvent(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      FRaiseEvent(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      FWait(std::make_unique<TWaitRecord>()),
      FWaitEvent(::CreateEventA(nullptr, TRUE, TRUE, nullptr))
{
    FWait->Overlapped.hEvent = FWaitEvent;
}

int TSerialDevice::Open(const std::string& ComName, std::unique_ptr<TSerialDevice>& Device)
{
    NoteCall(TPlatformCall::Open);
    const std::string Path = DeviceName(ComName);
    // The claim lives as long as a handle to it: while the port is open.
    HANDLE Claim = ::CreateMutexA(nullptr, FALSE, ClaimName(ComName).c_str());
    if (!Claim)
        return LastError();
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(Claim);
        return ERROR_ACCESS_DENIED;  // what Windows answers for a port another program holds
    }
    HANDLE Handle = ::CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
    if (Handle == INVALID_HANDLE_VALUE) {
        const int Error = LastError();
        ::CloseHandle(Claim);
        return Error;
    }
    auto System = std::make_unique<TSystem>(Handle, Claim);
    if (!System->FStopEvent || !System->FRaiseEvent || !System->FWaitEvent) {
        const int Error = LastError();
        return Error;  // the destructor closes what was opened
    }
    Device.reset(new TSerialDevice(Path, std::move(System)));
    return 0;
}

TSerialDevice::TSystem::~TSystem()
{
    NoteCall(TPlatformCall::Close);
    EndWait();
    ::CloseHandle(FHandle);
    ::CloseHandle(FClaim);  // after the port: the next holder finds it closed
    for (HANDLE Event : {FStopEvent, FRaiseEvent, FWaitEvent})
        if (Event)
            ::CloseHandle(Event);
}

int TSerialDevice::TSystem::SetQueueSizes(uint32_t InQueue, uint32_t OutQueue)
{
    NoteCall(TPlatformCall::QueueSizes);
    if (!::SetupComm(FHandle, InQueue, OutQueue))
        return LastError();
    std::lock_guard Lock(FMutex);
    FInQueueSize = InQueue;
    return 0;
}

int TSerialDevice::TSystem::SetLineSettings(const TLineSettings& S)
{
    NoteCall(TPlatformCall::LineSettings);
    DCB Dcb{};
    Dcb.DCBlength = sizeof Dcb;
    Dcb.BaudRate = S.BaudRate;
    Dcb.fBinary = 1;
    Dcb.fParity = S.ParityCheck;
    Dcb.fOutxCtsFlow = S.OutxCtsFlow;
    Dcb.fOutxDsrFlow = S.OutxDsrFlow;
    Dcb.fDtrControl = DWORD(S.DtrControl);
    Dcb.fDsrSensitivity = 0;
    Dcb.fTXContinueOnXoff = 0;
    Dcb.fOutX = S.OutX;
    Dcb.fInX = S.InX;
    Dcb.fErrorChar = S.ErrorCharEnabled;
    Dcb.fNull = S.DiscardNull;
    Dcb.fRtsControl = DWORD(S.RtsControl);
    Dcb.fAbortOnError = 0;
    Dcb.XonLim = S.XonLim;
    Dcb.XoffLim = S.XoffLim;
    Dcb.ByteSize = S.ByteSize;
    Dcb.Parity = BYTE(S.Parity);
    Dcb.StopBits = BYTE(S.StopBits);
    Dcb.XonChar = char(S.XonChar);
    Dcb.XoffChar = char(S.XoffChar);
    Dcb.ErrorChar = char(S.ErrorChar);
    Dcb.EofChar = char(S.EofChar);
    Dcb.EvtChar = char(S.EvtChar);
    // A new rate waits until the output queue is empty: SetCommState turns
    // the rate under whatever the driver still holds. Bounded; other
    // changes apply at once, as they always have.
    TTransmitter Before;
    {
        std::lock_guard Lock(FMutex);
        Before = FTransmitter;
    }
    if (Before.Rate != 0 && S.BaudRate != Before.Rate) {
        auto Queued = [this](uint32_t& Count) {
            if (TDriverStandIn* StandIn = DriverStandIn())
                return StandIn->OutputQueued(Count);
            uint32_t InQueue = 0;
            return LookAtQueues(InQueue, Count);
        };
        if (const int Error = DrainOutput(Before, Queued))
            return Error;
    }
    if (!::SetCommState(FHandle, &Dcb))
        return LastError();
    std::lock_guard Lock(FMutex);
    FTransmitter.Rate = S.BaudRate;
    FTransmitter.BitsPerChar = BitsPerChar(S);
    return 0;
}

int TSerialDevice::TSystem::SetTimeouts(const TTimeouts& T)
{
    NoteCall(TPlatformCall::Timeouts);
    COMMTIMEOUTS Timeouts{};
    Timeouts.ReadIntervalTimeout = T.ReadInterval;
    Timeouts.ReadTotalTimeoutMultiplier = T.ReadTotalMultiplier;
    Timeouts.ReadTotalTimeoutConstant = T.ReadTotalConstant;
    Timeouts.WriteTotalTimeoutMultiplier = T.WriteTotalMultiplier;
    Timeouts.WriteTotalTimeoutConstant = T.WriteTotalConstant;
    if (!::SetCommTimeouts(FHandle, &Timeouts))
        return LastError();
    std::lock_guard Lock(FMutex);
    FTimeouts = T;
    return 0;
}

int TSerialDevice::TSystem::BytesWaiting(int32_t& Count)
{
    NoteCall(TPlatformCall::Status);
    uint32_t InQueue = 0, OutQueue = 0;
    if (const int Error = LookAtQueues(InQueue, OutQueue))
        return Error;
    Count = int32_t(InQueue);
    return 0;
}

// Every look at the queues clears the line's error flags; they are kept for
// the wait that watches the line, which reports them.
int TSerialDevice::TSystem::LookAtQueues(uint32_t& InQueue, uint32_t& OutQueue)
{
    DWORD Errors = 0;
    COMSTAT Status{};
    if (!::ClearCommError(FHandle, &Errors, &Status))
        return LastError();
    InQueue = Status.cbInQue;
    OutQueue = Status.cbOutQue;
    if (Errors) {
        std::lock_guard Lock(FMutex);
        FCommErrors |= Errors;
    }
    return 0;
}

int TSerialDevice::TSystem::Purge(uint32_t Flags)
{
    NoteCall(TPlatformCall::Purge);
    uint32_t Waiting = 0, Unused = 0;
    const bool Counted = (Flags & PURGE_RXCLEAR) && LookAtQueues(Waiting, Unused) == 0;
    if (!::PurgeComm(FHandle, Flags))
        return LastError();
    if (Counted) {
        std::lock_guard Lock(FMutex);
        FConsumed += Waiting;
    }
    return 0;
}

int TSerialDevice::TSystem::StartWrite(const void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending)
{
    NoteCall(TPlatformCall::Write);
    if (Count > 0) {
        std::lock_guard Lock(FMutex);
        FTransmitter.Sent(uint32_t(Count), TTransmitter::TClock::now());
    }
    return StartTransfer(true, const_cast<void*>(Buffer), Count, Done, Pending);
}

int TSerialDevice::TSystem::StartRead(void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending)
{
    NoteCall(TPlatformCall::Read);
    bool AtOnce;
    {
        std::lock_guard Lock(FMutex);
        AtOnce = FTimeouts.ReadInterval == MAXDWORD && FTimeouts.ReadTotalMultiplier == 0 &&
                 FTimeouts.ReadTotalConstant == 0;
    }
    // These time-outs make a read return at once with what waits. Asking
    // only for what waits keeps that true on a driver that lets such a read
    // wait for data (Wine does).
    if (AtOnce) {
        uint32_t Waiting = 0, Unused = 0;
        if (const int Error = LookAtQueues(Waiting, Unused))
            return Error;
        if (Count > 0 && uint32_t(Count) > Waiting)
            Count = int32_t(Waiting);
        if (Count <= 0) {
            Done = 0;
            return 0;
        }
    }
    return StartTransfer(false, Buffer, Count, Done, Pending);
}

int TSerialDevice::TSystem::StartTransfer(bool IsWrite, void* Buffer, int32_t Count, int32_t& Done,
                                 std::unique_ptr<TTransfer>& Pending)
{
    const DWORD Length = Count > 0 ? DWORD(Count) : 0;
    auto Transfer = std::make_unique<TTransfer::TSystem>(*this, IsWrite, Buffer, Length);
    OVERLAPPED* Overlapped = Transfer->FOverlapped.get();
    if (!Overlapped->hEvent)
        return LastError();
    void* Own = Transfer->FBuffer.get();
    DWORD Moved = 0;
    const BOOL Finished = IsWrite ? ::WriteFile(FHandle, Own, Length, &Moved, Overlapped)
                                  : ::ReadFile(FHandle, Own, Length, &Moved, Overlapped);
    if (Finished) {
        // The record holds the count of a transfer that finished at once.
        if (!::GetOverlappedResult(FHandle, Overlapped, &Moved, FALSE))
            return LastError();
        Done = int32_t(Moved);
        std::lock_guard Lock(FMutex);
        if (IsWrite) {
            FWritten = true;
        } else {
            Transfer->Deliver();
            FConsumed += Moved;
        }
        return 0;
    }
    const int Error = LastError();
    if (Error != ERROR_IO_PENDING)
        return Error;
    Transfer->FPending = true;
    {
        std::lock_guard Lock(FMutex);
        if (IsWrite)
            FWritten = true;
        else
            FPendingReads.push_back(Transfer.get());  // counted once it has finished
    }
    Pending.reset(new TTransfer(std::move(Transfer)));
    return ErrPending;
}

// The bytes of the reads that pended and have finished since the last look
// leave the input queue for good: they count as taken. FMutex is held.
void TSerialDevice::TSystem::CountFinishedReads()
{
    for (TTransfer::TSystem* Read : FPendingReads) {
        if (Read->FCounted || ::WaitForSingleObject(Read->FOverlapped->hEvent, 0) != WAIT_OBJECT_0)
            continue;
        DWORD Moved = 0;
        if (::GetOverlappedResult(FHandle, Read->FOverlapped.get(), &Moved, FALSE))
            FConsumed += Moved;
        Read->FCounted = true;
    }
}

// A pended read is released: counted if it finished, and forgotten.
void TSerialDevice::TSystem::ForgetRead(TTransfer::TSystem* Transfer)
{
    std::lock_guard Lock(FMutex);
    CountFinishedReads();
    std::erase(FPendingReads, Transfer);
}

int TSerialDevice::TSystem::SetEventMask(uint32_t Mask)
{
    NoteCall(TPlatformCall::EventMask);
    {
        std::lock_guard Lock(FMutex);
        FMask = Mask;
        FRetryWait = true;  // the system may wait for this mask where it failed the last
    }
    ::SetEvent(FRaiseEvent);
    return ::SetCommMask(FHandle, Mask) ? 0 : LastError();
}

TSerialDevice::TWaitPath TSerialDevice::TSystem::WaitPath() const
{
    return TWaitPath(FWaitPath.load());
}

int TSerialDevice::TSystem::WaitEvent(uint32_t& Events)
{
    if (FGoneError)
        return FGoneError;
    for (;;) {
        if (::WaitForSingleObject(FStopEvent, 0) == WAIT_OBJECT_0) {
            EndWait();
            return ErrCancelled;  // the stop event stays set: every later wait ends too
        }
        {
            std::lock_guard Lock(FMutex);
            if (FRaised & FMask) {
                Events = FRaised & FMask;
                FRaised = 0;
                return 0;
            }
            if (FRetryWait) {
                FRetryWait = false;
                FWatching = false;
            }
        }
        if (FWatching) {
            bool Retry = false;
            const int Result = WatchEvents(Events, Retry);
            if (Retry)
                continue;
            return Result;
        }
        bool Completed = false;
        if (!FWaitArmed) {
            if (ArmWait(Completed) != 0) {
                // The driver refuses the wait (Wine on a pty with modem-line
                // events in the mask), or the line has gone.
                if (const int Result = WaitFailed(Events); Result >= 0)
                    return Result;
                continue;
            }
        }
        if (!Completed) {
            HANDLE Handles[] = {FStopEvent, FWaitEvent, FRaiseEvent};
            const DWORD Which = ::WaitForMultipleObjects(3, Handles, FALSE, INFINITE);
            if (Which == WAIT_OBJECT_0 || Which == WAIT_OBJECT_0 + 2)
                continue;  // stopped, events raised or a new mask: seen above
            if (Which != WAIT_OBJECT_0 + 1) {
                const int Error = LastError();
                EndWait();
                return Error;
            }
            DWORD Unused = 0;
            FWaitArmed = false;
            // A wait that failed reports nothing. Windows fails a wait only
            // when it was cancelled or the device has gone; Wine fails it on
            // a line without modem lines (a pty) after a few ms.
            if (!::GetOverlappedResult(FHandle, &FWait->Overlapped, &Unused, FALSE)) {
                if (const int Result = WaitFailed(Events); Result >= 0)
                    return Result;
                continue;
            }
        }
        uint32_t Reported = FWait->Mask;
        bool Unread = false;
        if (Reported & EV_RXCHAR) {
            // Only bytes that arrived since the last report count: Wine ends
            // the wait at once for as long as bytes wait unread, which would
            // turn the loop without pause. While they wait, the line is
            // watched instead (until the queue is empty).
            uint32_t InQueue = 0, OutQueue = 0;
            if (LookAtQueues(InQueue, OutQueue) == 0) {
                std::lock_guard Lock(FMutex);
                CountFinishedReads();
                const uint64_t Total = FConsumed + InQueue;
                if (Total <= FReportedTotal) {
                    Reported &= ~EV_RXCHAR;
                    Unread = InQueue > 0;
                }
                FReportedTotal = Total;
            }
        }
        std::lock_guard Lock(FMutex);
        const uint32_t Found = (Reported | FRaised) & FMask;
        FRaised = 0;
        // Windows ends a wait with an empty mask when the mask is changed
        // (Wine at other times too): nothing to report, wait again.
        if (Found) {
            FWaitPath.store(int(TWaitPath::SystemWait));
            Events = Found;
            return 0;
        }
        if (Unread) {
            StartWatching(true);
        }
    }
}

// From now on the line is watched (FMutex held): until a new mask, or, for
// bytes that wait unread (UntilEmpty), until the input queue is empty.
void TSerialDevice::TSystem::StartWatching(bool UntilEmpty)
{
    FWatching = true;
    FWatchUntilEmpty = UntilEmpty;
    FUnreadSeen = false;
    FCommErrors = 0;
    FModemSeen = false;
    FLastActivityMs = int64_t(::GetTickCount64());
}

// After the system's wait failed: a line that still answers is watched
// from now on (-1: wait on); a line that has gone is reported (the result
// of the wait).
int TSerialDevice::TSystem::WaitFailed(uint32_t& Events)
{
    uint32_t InQueue = 0, OutQueue = 0;
    if (const int Error = LookAtQueues(InQueue, OutQueue))
        return ReportGone(Error, Events);
    std::lock_guard Lock(FMutex);
    StartWatching(false);
    // Bytes that wait now may have come while the failed wait could not
    // tell: the first look reports them.
    CountFinishedReads();
    FReportedTotal = FConsumed;
    return -1;
}

// A line that has gone (a pulled adapter, a closed pty) is reported once as
// received characters, so that its reader meets the failure with its code;
// every later wait fails with it.
int TSerialDevice::TSystem::ReportGone(int Error, uint32_t& Events)
{
    FGoneError = Error;
    uint32_t Mask;
    {
        std::lock_guard Lock(FMutex);
        Mask = FMask;
    }
    if (!(Mask & EV_RXCHAR))
        return Error;
    Events = EV_RXCHAR;
    return 0;
}

int TSerialDevice::TSystem::ArmWait(bool& Completed)
{
    NoteCall(TPlatformCall::WaitEvent);
    if (!FWait)
        return ErrCancelled;  // an earlier wait never ended; its record is the system's
    ::ResetEvent(FWaitEvent);
    FWait->Mask = 0;
    if (::WaitCommEvent(FHandle, &FWait->Mask, &FWait->Overlapped)) {
        Completed = true;
        return 0;
    }
    const int Error = LastError();
    if (Error != ERROR_IO_PENDING)
        return Error;
    FWaitArmed = true;
    return 0;
}

void TSerialDevice::TSystem::EndWait()
{
    if (!FWaitArmed)
        return;
    // Cancel the wait; a new event mask ends it too, where the cancel does not.
    ::CancelIoEx(FHandle, &FWait->Overlapped);
    if (::WaitForSingleObject(FWaitEvent, 0) != WAIT_OBJECT_0) {
        uint32_t Mask;
        {
            std::lock_guard Lock(FMutex);
            Mask = FMask;
        }
        ::SetCommMask(FHandle, Mask);
    }
    if (::WaitForSingleObject(FWaitEvent, kEndWaitBoundMs) == WAIT_OBJECT_0) {
        DWORD Unused = 0;
        ::GetOverlappedResult(FHandle, &FWait->Overlapped, &Unused, FALSE);
        FWaitArmed = false;
        return;
    }
    // The system may still write the record: leave it to the system.
    (void)FWait.release();
    FWaitArmed = false;
}

// The wait of a driver that cannot wait for events: it looks at the queues
// and the line status, every kBusyPollMs while bytes flow and every
// kQuietPollMs when the line is quiet or received bytes stay unread. Bytes
// that arrived since the last look are EV_RXCHAR (and EV_RX80FULL past the
// 80 % mark), an output queue that has emptied after a write EV_TXEMPTY,
// the errors ClearCommError cleared EV_ERR and EV_BREAK, a changed modem
// line its own event. Ends at once for a stop, for raised events and for a
// new mask (Retry: the system's wait is tried again; so too once the bytes
// that kept a working system wait from waiting have been read).
int TSerialDevice::TSystem::WatchEvents(uint32_t& Events, bool& Retry)
{
    HANDLE Handles[] = {FStopEvent, FRaiseEvent};
    for (;;) {
        // Bytes that stay unread make the pace quiet too: their reader is
        // not waiting for more.
        const ULONGLONG Quiet = ::GetTickCount64() - ULONGLONG(FLastActivityMs);
        const bool Busy = Quiet < kBusySpanMs && !FUnreadSeen;
        const DWORD Which = ::WaitForMultipleObjects(2, Handles, FALSE, Busy ? kBusyPollMs : kQuietPollMs);
        if (Which == WAIT_OBJECT_0)
            return ErrCancelled;
        if (Which == WAIT_FAILED)
            return LastError();
        uint32_t Mask;
        {
            std::lock_guard Lock(FMutex);
            if (FRetryWait) {
                Retry = true;
                return 0;
            }
            // Before the queues: a read that finishes in between then
            // counts twice at worst (one report too many), never not at all.
            CountFinishedReads();
            Mask = FMask;
        }
        uint32_t InQueue = 0, OutQueue = 0;
        if (const int Error = LookAtQueues(InQueue, OutQueue))
            return ReportGone(Error, Events);
        DWORD Modem = 0;
        bool ModemNow = false;
        if ((Mask & kModemEvents) && !FNoModem) {
            ModemNow = ::GetCommModemStatus(FHandle, &Modem) != 0;
            FNoModem = !ModemNow;  // a line without modem lines (a pty) is not asked again
        }
        std::lock_guard Lock(FMutex);
        uint32_t Found = FRaised;
        FRaised = 0;
        const uint64_t Total = FConsumed + InQueue;
        const bool NewBytes = Total > FReportedTotal;
        if (NewBytes) {
            Found |= EV_RXCHAR;
            if (FInQueueSize > 0 && uint64_t(InQueue) * 10 >= uint64_t(FInQueueSize) * 8)
                Found |= EV_RX80FULL;
            FLastActivityMs = int64_t(::GetTickCount64());
        }
        FReportedTotal = Total;
        FUnreadSeen = InQueue > 0 && !NewBytes;
        if (FWritten) {
            FWritten = false;
            FTxPending = true;
            FLastActivityMs = int64_t(::GetTickCount64());
        }
        if (FTxPending && OutQueue == 0) {
            FTxPending = false;
            Found |= EV_TXEMPTY;
        }
        Found |= LineStatusEvents(FCommErrors, ModemNow && FModemSeen, FModem, Modem);
        FCommErrors = 0;
        if (ModemNow) {
            FModem = Modem;
            FModemSeen = true;
        }
        Found &= Mask;
        if (Found) {
            FWaitPath.store(int(TWaitPath::Watching));
            Events = Found;
            return 0;
        }
        if (FWatchUntilEmpty && InQueue == 0) {
            Retry = true;  // the bytes have been read: the system's wait again
            FWatching = false;
            return 0;
        }
    }
}

void TSerialDevice::TSystem::StopWait()
{
    ::SetEvent(FStopEvent);
}

void TSerialDevice::TSystem::RaiseEvents(uint32_t Events)
{
    {
        std::lock_guard Lock(FMutex);
        FRaised |= Events;
    }
    ::SetEvent(FRaiseEvent);
}

}  // namespace platform
