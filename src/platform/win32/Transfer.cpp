#include "platform/Transfer.h"

#include "platform/SystemErrors.h"

#include <windows.h>

namespace platform {

namespace {

// How long the release of a transfer waits for the system to end it after
// the cancel. Windows ends a cancelled transfer at once; one that has not
// ended by then keeps its record and event, so that the system never writes
// into memory that has been freed.
constexpr DWORD kCancelBoundMs = 10000;

}  // namespace

TTransfer::TTransfer(void* Port, bool IsWrite)
    : FPort(Port), FIsWrite(IsWrite), FOverlapped(std::make_unique<OVERLAPPED>())
{
    FOverlapped->hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TTransfer::~TTransfer()
{
    HANDLE Event = FOverlapped->hEvent;
    if (FPending && !Finished()) {
        ::CancelIoEx(FPort, FOverlapped.get());
        if (::WaitForSingleObject(Event, kCancelBoundMs) != WAIT_OBJECT_0) {
            (void)FOverlapped.release();  // still the system's
            return;
        }
    }
    if (Event)
        ::CloseHandle(Event);
}

void TTransfer::Wait()
{
    if (FPending)
        ::WaitForSingleObject(FOverlapped->hEvent, INFINITE);
}

bool TTransfer::Finished() const
{
    return !FPending || ::WaitForSingleObject(FOverlapped->hEvent, 0) == WAIT_OBJECT_0;
}

int TTransfer::Result(int32_t& Count) const
{
    DWORD Moved = 0;
    if (!::GetOverlappedResult(FPort, FOverlapped.get(), &Moved, FALSE)) {
        const int Error = int(::GetLastError());
        return Error == ERROR_IO_INCOMPLETE ? ErrPending : Error;
    }
    Count = int32_t(Moved);
    return 0;
}

void TTransfer::Abort()
{
    if (FPending)
        ::CancelIoEx(FPort, FOverlapped.get());
}

}  // namespace platform
