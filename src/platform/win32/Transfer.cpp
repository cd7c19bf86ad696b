#include "TransferSystem.h"

#include <atomic>
#include <cstring>

#include "SerialDeviceSystem.h"
#include "platform/SystemErrors.h"
#include "platform/win32/TransferRelease.h"

#include <windows.h>

namespace platform {

namespace {

// How long the release of a transfer waits for the system to end it after
// the cancel. Windows ends a cancelled transfer at once; one that has not
// ended by then keeps its record, event and buffer, so that the system never
// writes into memory that has been freed.
constexpr DWORD kCancelBoundMs = 10000;

// What a release does (a test may change it): set before the transfers it
// concerns start, read by the threads that release them.
std::atomic<bool> ReleaseCancels{true};
std::atomic<DWORD> ReleaseBoundMs{kCancelBoundMs};

}  // namespace

void SetTransferReleaseForTests(bool Cancel, uint32_t BoundMs)
{
    ReleaseCancels.store(Cancel);
    ReleaseBoundMs.store(BoundMs);
}

TTransfer::TSystem::TSystem(TSerialDevice::TSystem& Device, bool IsWrite, void* Target, uint32_t Length)
    : FDevice(Device),
      FPort(Device.FHandle),
      FIsWrite(IsWrite),
      FTarget(IsWrite ? nullptr : static_cast<char*>(Target)),
      FLength(Length),
      FOverlapped(std::make_unique<OVERLAPPED>()),
      FBuffer(new char[Length > 0 ? Length : 1])
{
    FOverlapped->hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (IsWrite && Length > 0)
        std::memcpy(FBuffer.get(), Target, Length);
}

TTransfer::TSystem::~TSystem()
{
    HANDLE Event = FOverlapped->hEvent;
    if (FPending && !Finished()) {
        if (ReleaseCancels.load())
            ::CancelIoEx(FPort, FOverlapped.get());
        if (::WaitForSingleObject(Event, ReleaseBoundMs.load()) != WAIT_OBJECT_0) {
            if (!FIsWrite)
                FDevice.ForgetRead(this);
            // Still the system's: the record, its event and the buffer.
            (void)FOverlapped.release();
            (void)FBuffer.release();
            return;
        }
    }
    if (FPending && !FIsWrite)
        FDevice.ForgetRead(this);
    if (Event)
        ::CloseHandle(Event);
}

void TTransfer::TSystem::Wait()
{
    if (FPending)
        ::WaitForSingleObject(FOverlapped->hEvent, INFINITE);
}

bool TTransfer::TSystem::Finished() const
{
    return !FPending || ::WaitForSingleObject(FOverlapped->hEvent, 0) == WAIT_OBJECT_0;
}

int TTransfer::TSystem::Result(int32_t& Count) const
{
    DWORD Moved = 0;
    if (!::GetOverlappedResult(FPort, FOverlapped.get(), &Moved, FALSE)) {
        const int Error = int(::GetLastError());
        return Error == ERROR_IO_INCOMPLETE ? ErrPending : Error;
    }
    Count = int32_t(Moved);
    Deliver();
    return 0;
}

void TTransfer::TSystem::Deliver() const
{
    if (FIsWrite || FDelivered)
        return;
    DWORD Moved = 0;
    if (!::GetOverlappedResult(FPort, FOverlapped.get(), &Moved, FALSE))
        return;
    std::memcpy(FTarget, FBuffer.get(), Moved < FLength ? Moved : FLength);
    FDelivered = true;
}

void TTransfer::TSystem::Abort()
{
    if (FPending)
        ::CancelIoEx(FPort, FOverlapped.get());
}

}  // namespace platform
