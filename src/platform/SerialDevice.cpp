// TSerialDevice hands each call to its backend's state (TSystem, found in the
// backend's folder: posix/ or win32/, a private include folder of this room).
#include "platform/SerialDevice.h"

#include "SerialDeviceSystem.h"

namespace platform {

// Takes over both arguments; the members are const, so the backend state is never swapped and
// several threads may read the pointer without a lock.
TSerialDevice::TSerialDevice(std::string Path, std::unique_ptr<TSystem> System)
    : FPath(std::move(Path)), FSystem(std::move(System))
{
}

// Defaulted here rather than in the header because unique_ptr can delete TSystem only where its
// full definition is visible.
TSerialDevice::~TSerialDevice() = default;

int TSerialDevice::SetQueueSizes(uint32_t InQueue, uint32_t OutQueue)
{
    return FSystem->SetQueueSizes(InQueue, OutQueue);
}

int TSerialDevice::SetLineSettings(const TLineSettings& Settings)
{
    return FSystem->SetLineSettings(Settings);
}

int TSerialDevice::SetTimeouts(const TTimeouts& Timeouts)
{
    return FSystem->SetTimeouts(Timeouts);
}

int TSerialDevice::BytesWaiting(int32_t& Count)
{
    return FSystem->BytesWaiting(Count);
}

int TSerialDevice::Purge(uint32_t Flags)
{
    return FSystem->Purge(Flags);
}

int TSerialDevice::StartWrite(const void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending)
{
    // Done and Pending go through by reference, so the backend works on the caller's own
    // variables.
    return FSystem->StartWrite(Buffer, Count, Done, Pending);
}

int TSerialDevice::StartRead(void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending)
{
    return FSystem->StartRead(Buffer, Count, Done, Pending);
}

int TSerialDevice::SetEventMask(uint32_t Mask)
{
    return FSystem->SetEventMask(Mask);
}

int TSerialDevice::WaitEvent(uint32_t& Events)
{
    // No lock is held around this blocking call; a mutex shared with StopWait would keep StopWait
    // from ending the wait.
    return FSystem->WaitEvent(Events);
}

void TSerialDevice::StopWait()
{
    FSystem->StopWait();
}

void TSerialDevice::RaiseEvents(uint32_t Events)
{
    FSystem->RaiseEvents(Events);
}

TSerialDevice::TWaitPath TSerialDevice::WaitPath() const
{
    return FSystem->WaitPath();
}

}  // namespace platform
