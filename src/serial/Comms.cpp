/*
 * Runs a serial port on top of a platform device. Open creates the device, applies queue sizes,
 * line settings and timeouts, and starts an event thread if events are wanted; Close aborts
 * transfers, ends the thread and then drops the device. Settings can change at any time: they are
 * stored, and reach the device at once if the port is open or at the next Open if not. Reads and
 * writes share one path, where a transfer that pends stays on a stack until WaitForAsync takes the
 * newest or AbortAllAsync drops them all. A failed device call surfaces as an EComPort with the
 * system's code.
 */
#include "serial/Comms.h"

#include <system_error>

#include "platform/LineSettings.h"
#include "platform/OpenFailure.h"
#include "platform/SerialDevice.h"
#include "platform/SystemErrors.h"
#include "serial/Async.h"
#include "serial/ComThread.h"

namespace serial {

namespace {

// The texts that RaiseComError uses end in a colon and a space because the code is appended
// directly: code 5 on open gives "Unable to open com port: 5".
constexpr const char* kOpenFailed = "Unable to open com port: ";
constexpr const char* kSetStateFailed = "Unable to set com state: ";
constexpr const char* kDrainFailed =
    "Unable to change the line rate: the bytes written before the change did not leave the port in their time "
    "on the line (flow control holds them back, or the adapter has stopped sending): ";
constexpr const char* kStatusFailed = "Unable to read com status: ";
constexpr const char* kOperationFailed = "Operation failed: ";
constexpr const char* kAbortFailed = "Cannot abort operation: ";
constexpr const char* kSyncMethodWhileConnected = "Cannot set SyncMethod while connected";

// The code a closed port's calls fail with: it holds no device.
const int kNoDevice = platform::ErrInvalidHandle;

// ApplyDCB indexes this table with the TBaudRate value, so its order must stay that of the enum:
// index 6 is 9600.
constexpr uint32_t kBaudRates[] = {110, 300, 600, 1200, 2400, 4800, 9600,
                                   14400, 19200, 38400, 56000, 57600, 115200};

// The one way a failed platform call becomes an error: the fixed text and
// the system's code as an unsigned decimal.
[[noreturn]] void RaiseComError(const char* Text, int Code)
{
    throw EComPort(std::string(Text) + std::to_string(static_cast<uint32_t>(Code)));
}

}  // namespace

// Settings objects: a change of value applies its group again.

void TParity::SetBits(TParityBits Value)
{
    if (Value == FBits)
        return;
    // Stored before it is applied, because ApplyDCB reads the value back through Bits() and sends
    // the whole group, not just this field. The other settings objects work the same way.
    FBits = Value;
    FComPort->ApplyDCB();
}

void TParity::SetCheck(bool Value)
{
    if (Value == FCheck)
        return;
    FCheck = Value;
    FComPort->ApplyDCB();
}

void TParity::SetReplace(bool Value)
{
    if (Value == FReplace)
        return;
    FReplace = Value;
    FComPort->ApplyDCB();
}

void TParity::SetReplaceChar(uint8_t Value)
{
    if (Value == FReplaceChar)
        return;
    FReplaceChar = Value;
    FComPort->ApplyDCB();
}

void TFlowControl::SetOutCtsFlow(bool Value)
{
    if (Value == FOutCtsFlow)
        return;
    FOutCtsFlow = Value;
    FComPort->ApplyDCB();
}

void TFlowControl::SetOutDsrFlow(bool Value)
{
    if (Value == FOutDsrFlow)
        return;
    FOutDsrFlow = Value;
    FComPort->ApplyDCB();
}

void TFlowControl::SetControlDtr(TDtrFlowControl Value)
{
    if (Value == FControlDtr)
        return;
    FControlDtr = Value;
    FComPort->ApplyDCB();
}

void TFlowControl::SetControlRts(TRtsFlowControl Value)
{
    if (Value == FControlRts)
        return;
    FControlRts = Value;
    FComPort->ApplyDCB();
}

void TFlowControl::SetXonXoffOut(bool Value)
{
    if (Value == FXonXoffOut)
        return;
    FXonXoffOut = Value;
    FComPort->ApplyDCB();
}

void TFlowControl::SetXonXoffIn(bool Value)
{
    if (Value == FXonXoffIn)
        return;
    FXonXoffIn = Value;
    FComPort->ApplyDCB();
}

void TComTimeouts::SetReadInterval(int32_t Value)
{
    if (Value == FReadInterval)
        return;
    // The timeouts are a group of their own, so changing one leaves the line settings alone.
    FReadInterval = Value;
    FComPort->ApplyTimeouts();
}

void TComTimeouts::SetReadTotalMultiplier(int32_t Value)
{
    if (Value == FReadTotalMultiplier)
        return;
    FReadTotalMultiplier = Value;
    FComPort->ApplyTimeouts();
}

void TComTimeouts::SetReadTotalConstant(int32_t Value)
{
    if (Value == FReadTotalConstant)
        return;
    FReadTotalConstant = Value;
    FComPort->ApplyTimeouts();
}

void TComTimeouts::SetWriteTotalMultiplier(int32_t Value)
{
    if (Value == FWriteTotalMultiplier)
        return;
    FWriteTotalMultiplier = Value;
    FComPort->ApplyTimeouts();
}

void TComTimeouts::SetWriteTotalConstant(int32_t Value)
{
    if (Value == FWriteTotalConstant)
        return;
    FWriteTotalConstant = Value;
    FComPort->ApplyTimeouts();
}

// The port.

TComPort::TComPort(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner),
      FParity(std::make_unique<TParity>(this)),
      FFlowControl(std::make_unique<TFlowControl>(this)),
      FTimeouts(std::make_unique<TComTimeouts>(this))
{
}

TComPort::~TComPort()
{
    // Close can throw, from a failed abort or from OnClose, and an exception must not leave a
    // destructor.
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; what Close left undone follows.
    }
    // The order matters: a pending transfer refers to the device as it is released, and the event
    // thread waits on the device until it has been stopped. Both must be gone before FDevice is.
    while (!FAsyncStack.IsEmpty())
        DoneAsync(static_cast<TAsync*>(FAsyncStack.Pop()));
    FEventThread.reset();
    FDevice.reset();
}

std::string TComPort::PortName() const
{
    // Port values count from zero, so 0 is "COM1". Up to COM8 the name is computed; above that it
    // is the stored one.
    if (FPort <= COM8)
        return "COM" + std::to_string(unsigned(FPort) + 1);
    return FPortName;
}

void TComPort::CreateHandle()
{
    if (const int Error = platform::TSerialDevice::Open(PortName(), FDevice)) {
        platform::ReportOpenFailure(PortName(), Error);
        RaiseComError(kOpenFailed, Error);
    }
}

void TComPort::DestroyHandle()
{
    FDevice.reset();
}

void TComPort::Open()
{
    Close();
    CreateHandle();
    // Set before the settings are applied, since each Apply method returns early on a port that is
    // not connected.
    FConnected = true;
    try {
        ApplySettings();
    } catch (...) {
        // A port that refuses its settings is closed again, so a failed Open leaves neither a
        // device nor a connected state.
        DestroyHandle();
        FConnected = false;
        throw;
    }
    // smWindow needs no hidden window here: the event thread delivers each
    // event on the main thread itself.
    FThreadCreated = false;
    if (!FEvents.Empty()) {
        // An open port whose events nobody reports is of no use: when its
        // thread cannot be started (the thread limit), the open fails.
        try {
            // Started last: the thread's constructor sets the event mask on the device, and its
            // loop waits on that device straight away.
            FEventThread = std::make_unique<TComThread>(this);
        } catch (const std::system_error& E) {
            DestroyHandle();
            FConnected = false;
            RaiseComError(kOpenFailed, platform::SystemCodeOf(E.code()));
        } catch (...) {
            DestroyHandle();
            FConnected = false;
            throw;
        }
        FThreadCreated = true;
    }
    // The port is fully open here, so the handler can already read and write.
    if (OnOpen)
        OnOpen(this);
}

void TComPort::Close()
{
    if (!FConnected)
        return;
    // Aborting needs the device, and so does stopping the thread, so the device goes last. If the
    // abort throws, the port still counts as connected, but the stack is empty and another Close
    // gets past this step.
    AbortAllAsync();
    if (FThreadCreated) {
        // On the main thread this runs the deliveries the thread has queued.
        FEventThread.reset();
        FThreadCreated = false;
    }
    DestroyHandle();
    FConnected = false;
    // The handler sees a closed port: InputCount, for example, would throw from it.
    if (OnClose)
        OnClose(this);
}

void TComPort::ApplySettings()
{
    // The first group that fails throws and the later ones are not tried; Open then gives up the
    // device.
    ApplyBuffers();
    ApplyDCB();
    ApplyTimeouts();
}

void TComPort::ApplyBuffers()
{
    if (!FConnected)
        return;
    if (const int Error = FDevice->SetQueueSizes(FReadBufSize, FWriteBufSize))
        RaiseComError(kSetStateFailed, Error);
}

void TComPort::ApplyDCB()
{
    if (!FConnected)
        return;
    platform::TLineSettings S;
    // A value outside the table sends rate 0 instead of reading past its end.
    S.BaudRate = FBaudRate < std::size(kBaudRates) ? kBaudRates[FBaudRate] : 0;
    // The enum counts from five data bits, so value 3 gives 8.
    S.ByteSize = uint8_t(FDataBits + 5);
    S.Parity = platform::TParityKind(FParity->Bits());
    S.StopBits = platform::TStopBitsKind(FStopBits);
    S.ParityCheck = FParity->Check();
    S.OutxCtsFlow = FFlowControl->OutCtsFlow();
    S.OutxDsrFlow = FFlowControl->OutDsrFlow();
    S.DtrControl = platform::TDtrControl(FFlowControl->ControlDtr());
    S.RtsControl = platform::TRtsControl(FFlowControl->ControlRts());
    S.OutX = FFlowControl->XonXoffOut();
    S.InX = FFlowControl->XonXoffIn();
    S.ErrorCharEnabled = FParity->Replace();
    S.DiscardNull = FDiscardNull;
    // Both limits are a quarter of the read buffer: 4096 bytes give 1024.
    S.XonLim = uint16_t(FReadBufSize / 4);
    S.XoffLim = uint16_t(FReadBufSize / 4);
    // 17 and 19 are the ASCII control characters DC1 and DC3, the usual XON and XOFF.
    S.XonChar = 17;
    S.XoffChar = 19;
    S.ErrorChar = FParity->Replace() ? FParity->ReplaceChar() : 0;
    S.EofChar = 0;
    S.EvtChar = FEventChar;
    // A drain timeout gets its own text, because there it is the earlier output that failed to
    // leave, not the settings that were refused.
    if (const int Error = FDevice->SetLineSettings(S))
        RaiseComError(Error == platform::ErrDrainTimeout ? kDrainFailed : kSetStateFailed, Error);
}

void TComPort::ApplyTimeouts()
{
    if (!FConnected)
        return;
    platform::TTimeouts T;
    // Negative values wrap to large unsigned ones: -1 is sent as 4294967295.
    T.ReadInterval = uint32_t(FTimeouts->ReadInterval());
    T.ReadTotalMultiplier = uint32_t(FTimeouts->ReadTotalMultiplier());
    T.ReadTotalConstant = uint32_t(FTimeouts->ReadTotalConstant());
    T.WriteTotalMultiplier = uint32_t(FTimeouts->WriteTotalMultiplier());
    T.WriteTotalConstant = uint32_t(FTimeouts->WriteTotalConstant());
    if (const int Error = FDevice->SetTimeouts(T))
        RaiseComError(kSetStateFailed, Error);
}

int32_t TComPort::InputCount()
{
    // Tests the device itself, so a closed port raises an error here rather than reporting 0
    // bytes.
    if (!FDevice)
        RaiseComError(kStatusFailed, kNoDevice);
    int32_t Count = 0;
    if (const int Error = FDevice->BytesWaiting(Count))
        RaiseComError(kStatusFailed, Error);
    return Count;
}

int32_t TComPort::Write(const void* Buffer, int32_t Count, bool WaitFor)
{
    // The cast only lets both directions share StartTransfer; a write's buffer is handed on to
    // StartWrite.
    return StartTransfer(true, const_cast<void*>(Buffer), Count, WaitFor);
}

int32_t TComPort::Read(void* Buffer, int32_t Count, bool WaitFor)
{
    // With WaitFor false the buffer must outlive this call: a read that pends may fill it as late
    // as WaitForAsync.
    return StartTransfer(false, Buffer, Count, WaitFor);
}

int32_t TComPort::StartTransfer(bool IsWrite, void* Buffer, int32_t Count, bool WaitFor)
{
    std::unique_ptr<TAsync> Record(InitAsync());
    // The unique_ptr still owns the record during the push, so a push that throws does not leak
    // it. After release the stack is the owner.
    FAsyncStack.Push(Record.get());
    TAsync* Async = Record.release();
    int32_t Done = 0;
    int Error = kNoDevice;
    if (FDevice)
        Error = IsWrite ? FDevice->StartWrite(Buffer, Count, Done, Async->Transfer)
                        : FDevice->StartRead(Buffer, Count, Done, Async->Transfer);
    // A pending record stays on the stack. The caller gets -1 and collects the count later, or
    // waits here for this same record, which is the newest.
    if (Error == platform::ErrPending)
        return WaitFor ? WaitForAsync() : -1;
    // Finished or failed at once: the record just pushed is on top, so the pop removes exactly
    // that one. Done then holds the bytes moved.
    FAsyncStack.Pop();
    DoneAsync(Async);
    if (Error != 0)
        RaiseComError(kOperationFailed, Error);
    return Done;
}

int32_t TComPort::WaitForAsync()
{
    // -2 means that nothing was pending, as distinct from the -1 of a transfer still going on.
    if (FAsyncStack.IsEmpty())
        return -2;
    std::unique_ptr<TAsync> Async(static_cast<TAsync*>(FAsyncStack.Pop()));
    Async->Transfer->Wait();
    int32_t Count = 0;
    // Result must come before the reset, as it also hands a read's bytes to the caller's buffer.
    // The record is freed before an error is raised.
    const int Error = Async->Transfer->Result(Count);
    Async.reset();
    if (Error != 0)
        RaiseComError(kOperationFailed, Error);
    return Count;
}

void TComPort::AbortAllAsync()
{
    if (FAsyncStack.IsEmpty())
        return;
    // Only the abort flags are passed, not the clear flags, so the purge is asked to end transfers
    // and not to empty the queues.
    const int Error = FDevice ? FDevice->Purge(platform::PURGE_TXABORT | platform::PURGE_RXABORT) : kNoDevice;
    while (!FAsyncStack.IsEmpty())
        DoneAsync(static_cast<TAsync*>(FAsyncStack.Pop()));
    // Raised only after the stack is emptied, so a failed abort leaves no records behind.
    if (Error != 0)
        RaiseComError(kAbortFailed, Error);
}

// Property setters: nothing happens for the current value.

void TComPort::SetBaudRate(TBaudRate Value)
{
    if (Value == FBaudRate)
        return;
    FBaudRate = Value;
    ApplyDCB();
}

void TComPort::SetPort(TPortType Value)
{
    // The name is rewritten even when the value is the current one; value 8 gives "COM9".
    FPortName = "COM" + std::to_string(unsigned(Value) + 1);
    if (Value == FPort)
        return;
    FPort = Value;
    if (FConnected) {
        // An open port moves to the new one, with OnClose and OnOpen both running. If the new port
        // cannot be opened, the object stays closed with the new value kept.
        Close();
        Open();
    }
}

void TComPort::SetStopBits(TStopBits Value)
{
    if (Value == FStopBits)
        return;
    FStopBits = Value;
    ApplyDCB();
}

void TComPort::SetDataBits(TDataBits Value)
{
    if (Value == FDataBits)
        return;
    FDataBits = Value;
    ApplyDCB();
}

void TComPort::SetDiscardNull(bool Value)
{
    if (Value == FDiscardNull)
        return;
    FDiscardNull = Value;
    ApplyDCB();
}

void TComPort::SetEventChar(uint8_t Value)
{
    if (Value == FEventChar)
        return;
    FEventChar = Value;
    ApplyDCB();
}

void TComPort::SetWriteBufSize(uint32_t Value)
{
    if (Value == FWriteBufSize)
        return;
    FWriteBufSize = Value;
    ApplyBuffers();
}

void TComPort::SetReadBufSize(uint32_t Value)
{
    if (Value == FReadBufSize)
        return;
    FReadBufSize = Value;
    ApplyBuffers();
}

void TComPort::SetSyncMethod(TSyncMethod Value)
{
    if (Value == FSyncMethod)
        return;
    // The event thread reads the method at every delivery, so it must not change under a running
    // thread.
    if (FConnected)
        throw EComPort(kSyncMethodWhileConnected);
    FSyncMethod = Value;
}

// Dispatchers: a handler runs only when assigned.

void TComPort::DoRxChar()
{
    if (!OnRxChar)
        return;
    // The count is taken at delivery, not when the event occurred: bytes already read are missing
    // from it, later arrivals are included.
    OnRxChar(this, InputCount());
}

void TComPort::DoTxEmpty() { if (OnTxEmpty) OnTxEmpty(this); }
void TComPort::DoBreak() { if (OnBreak) OnBreak(this); }
void TComPort::DoRing() { if (OnRing) OnRing(this); }
void TComPort::DoCTS() { if (OnCTS) OnCTS(this); }
void TComPort::DoDSR() { if (OnDSR) OnDSR(this); }
void TComPort::DoRxFlag() { if (OnRxFlag) OnRxFlag(this); }
void TComPort::DoRLSD() { if (OnRLSD) OnRLSD(this); }
void TComPort::DoError() { if (OnError) OnError(this); }
void TComPort::DoRx80Full() { if (OnRx80Full) OnRx80Full(this); }

}  // namespace serial
