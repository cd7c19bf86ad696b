#include "platform/SerialDevice.h"

#include "platform/LineSettings.h"
#include "platform/PlatformCalls.h"
#include "platform/SystemErrors.h"

// After the platform headers: <windows.h> defines EV_*, PURGE_* and MAXDWORD
// as macros, with the values that LineSettings.h gives them.
#include <windows.h>

namespace platform {

namespace {

static_assert(sizeof(DCB) == 28, "the DCB the line settings are built into");

// How long ending an armed event wait may take. Windows ends it at once (a
// cancel, or a new event mask); a wait that does not end keeps its record.
constexpr DWORD kEndWaitBoundMs = 5000;

// How often a wait that watches the queues looks at them.
constexpr DWORD kPollMs = 10;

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

}  // namespace

// What an armed event wait writes into; it must outlive the wait.
struct TSerialDevice::TWaitRecord {
    OVERLAPPED Overlapped{};
    DWORD Mask = 0;
};

TSerialDevice::TSerialDevice(void* Handle, std::string Path)
    : FHandle(Handle),
      FPath(std::move(Path)),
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
    HANDLE Handle = ::CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
        return LastError();
    std::unique_ptr<TSerialDevice> Opened(new TSerialDevice(Handle, Path));
    if (!Opened->FStopEvent || !Opened->FRaiseEvent || !Opened->FWaitEvent) {
        const int Error = LastError();
        return Error;  // the destructor closes what was opened
    }
    Device = std::move(Opened);
    return 0;
}

TSerialDevice::~TSerialDevice()
{
    NoteCall(TPlatformCall::Close);
    EndWait();
    ::CloseHandle(FHandle);
    for (HANDLE Event : {FStopEvent, FRaiseEvent, FWaitEvent})
        if (Event)
            ::CloseHandle(Event);
}

int TSerialDevice::SetQueueSizes(uint32_t InQueue, uint32_t OutQueue)
{
    NoteCall(TPlatformCall::QueueSizes);
    return ::SetupComm(FHandle, InQueue, OutQueue) ? 0 : LastError();
}

int TSerialDevice::SetLineSettings(const TLineSettings& S)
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
    return ::SetCommState(FHandle, &Dcb) ? 0 : LastError();
}

int TSerialDevice::SetTimeouts(const TTimeouts& T)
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

int TSerialDevice::BytesWaiting(int32_t& Count)
{
    NoteCall(TPlatformCall::Status);
    DWORD Errors = 0;  // the line errors are cleared and not looked at
    COMSTAT Status{};
    if (!::ClearCommError(FHandle, &Errors, &Status))
        return LastError();
    Count = int32_t(Status.cbInQue);
    return 0;
}

int TSerialDevice::Purge(uint32_t Flags)
{
    NoteCall(TPlatformCall::Purge);
    DWORD Errors = 0;
    COMSTAT Before{};
    const bool Counted = (Flags & PURGE_RXCLEAR) && ::ClearCommError(FHandle, &Errors, &Before);
    if (!::PurgeComm(FHandle, Flags))
        return LastError();
    if (Counted) {
        std::lock_guard Lock(FMutex);
        FConsumed += Before.cbInQue;
    }
    return 0;
}

int TSerialDevice::StartWrite(const void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending)
{
    NoteCall(TPlatformCall::Write);
    return StartTransfer(true, const_cast<void*>(Buffer), Count, Done, Pending);
}

int TSerialDevice::StartRead(void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending)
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
        DWORD Errors = 0;
        COMSTAT Status{};
        if (!::ClearCommError(FHandle, &Errors, &Status))
            return LastError();
        if (Count > 0 && DWORD(Count) > Status.cbInQue)
            Count = int32_t(Status.cbInQue);
        if (Count <= 0) {
            Done = 0;
            return 0;
        }
    }
    return StartTransfer(false, Buffer, Count, Done, Pending);
}

int TSerialDevice::StartTransfer(bool IsWrite, void* Buffer, int32_t Count, int32_t& Done,
                                 std::unique_ptr<TTransfer>& Pending)
{
    std::unique_ptr<TTransfer> Transfer(new TTransfer(FHandle, IsWrite));
    OVERLAPPED* Overlapped = Transfer->FOverlapped.get();
    if (!Overlapped->hEvent)
        return LastError();
    const DWORD Length = Count > 0 ? DWORD(Count) : 0;
    DWORD Moved = 0;
    const BOOL Finished = IsWrite ? ::WriteFile(FHandle, Buffer, Length, &Moved, Overlapped)
                                  : ::ReadFile(FHandle, Buffer, Length, &Moved, Overlapped);
    if (Finished) {
        // The record holds the count of a transfer that finished at once.
        if (!::GetOverlappedResult(FHandle, Overlapped, &Moved, FALSE))
            return LastError();
        Done = int32_t(Moved);
        std::lock_guard Lock(FMutex);
        if (IsWrite)
            FWritten = true;
        else
            FConsumed += Moved;
        return 0;
    }
    const int Error = LastError();
    if (Error != ERROR_IO_PENDING)
        return Error;
    if (IsWrite) {
        std::lock_guard Lock(FMutex);
        FWritten = true;
    }
    Transfer->FPending = true;
    Pending = std::move(Transfer);
    return ErrPending;
}

int TSerialDevice::SetEventMask(uint32_t Mask)
{
    NoteCall(TPlatformCall::EventMask);
    {
        std::lock_guard Lock(FMutex);
        FMask = Mask;
    }
    return ::SetCommMask(FHandle, Mask) ? 0 : LastError();
}

int TSerialDevice::WaitEvent(uint32_t& Events)
{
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
        }
        if (FPolling)
            return PollEvents(Events);
        bool Completed = false;
        if (!FWaitArmed) {
            if (ArmWait(Completed) != 0) {
                FPolling = true;  // the driver cannot wait for events
                continue;
            }
        }
        if (!Completed) {
            HANDLE Handles[] = {FStopEvent, FWaitEvent, FRaiseEvent};
            const DWORD Which = ::WaitForMultipleObjects(3, Handles, FALSE, INFINITE);
            if (Which == WAIT_OBJECT_0 || Which == WAIT_OBJECT_0 + 2)
                continue;  // stopped, or events raised: seen above
            if (Which != WAIT_OBJECT_0 + 1) {
                const int Error = LastError();
                EndWait();
                return Error;
            }
            DWORD Unused = 0;
            FWaitArmed = false;
            // A wait that failed reports nothing. Windows fails a wait only
            // when it was cancelled or the device has gone; a driver that
            // fails it otherwise (Wine on a pty: at once, for every wait)
            // cannot wait, and the queues are watched instead. A device
            // that has gone fails the polling too, which ends the wait.
            if (!::GetOverlappedResult(FHandle, &FWait->Overlapped, &Unused, FALSE)) {
                FPolling = true;
                continue;
            }
        }
        std::lock_guard Lock(FMutex);
        const uint32_t Found = (uint32_t(FWait->Mask) | FRaised) & FMask;
        FRaised = 0;
        // Windows ends a wait with an empty mask when the mask is changed
        // (Wine at other times too): nothing to report, wait again.
        if (Found) {
            Events = Found;
            return 0;
        }
    }
}

int TSerialDevice::ArmWait(bool& Completed)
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

void TSerialDevice::EndWait()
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

// The wait of a driver that cannot wait for events: every kPollMs the input
// and output queues are read; bytes that arrived since the last look are
// EV_RXCHAR, an output queue that has emptied after a write EV_TXEMPTY.
// Ends at once for a stop and for raised events, like the armed wait.
int TSerialDevice::PollEvents(uint32_t& Events)
{
    HANDLE Handles[] = {FStopEvent, FRaiseEvent};
    for (;;) {
        const DWORD Which = ::WaitForMultipleObjects(2, Handles, FALSE, kPollMs);
        if (Which == WAIT_OBJECT_0)
            return ErrCancelled;
        if (Which == WAIT_FAILED)
            return LastError();
        DWORD Errors = 0;
        COMSTAT Status{};
        if (!::ClearCommError(FHandle, &Errors, &Status))
            return LastError();
        std::lock_guard Lock(FMutex);
        uint32_t Found = FRaised;
        FRaised = 0;
        const uint64_t Total = FConsumed + Status.cbInQue;
        if (Total > FPolledTotal)
            Found |= EV_RXCHAR;
        FPolledTotal = Total;
        if (FWritten) {
            FWritten = false;
            FTxPending = true;
        }
        if (FTxPending && Status.cbOutQue == 0) {
            FTxPending = false;
            Found |= EV_TXEMPTY;
        }
        Found &= FMask;
        if (Found) {
            Events = Found;
            return 0;
        }
    }
}

void TSerialDevice::StopWait()
{
    ::SetEvent(FStopEvent);
}

void TSerialDevice::RaiseEvents(uint32_t Events)
{
    {
        std::lock_guard Lock(FMutex);
        FRaised |= Events;
    }
    ::SetEvent(FRaiseEvent);
}

}  // namespace platform
