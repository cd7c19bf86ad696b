// TComPort: a serial port component on the platform layer, with its
// settings objects, its pending-operation records and its event thread.
//
// Thread-safety: none of its own. Open, Close, Write, Read, WaitForAsync,
// AbortAllAsync and the setters of one port must not run in two threads at
// once; callers that share a port serialise these calls. Close (and Open or a
// Port change on an open port) must not be called from a handler that the
// event thread delivers.
//
// Errors: every failed platform call raises EComPort whose message is a
// fixed text ending in ": " and the system's code of the failed call in
// decimal (errno on POSIX, GetLastError() on Windows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serial/GenAlg.h"
#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

namespace platform {
class TSerialDevice;
}

namespace serial {

class EComPort : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

enum TBaudRate : uint8_t {
    br110, br300, br600, br1200, br2400, br4800, br9600, br14400,
    br19200, br38400, br56000, br57600, br115200
};
// One byte; code may store any value (Port 8 opens "COM9").
enum TPortType : uint8_t { COM1, COM2, COM3, COM4, COM5, COM6, COM7, COM8 };
enum TStopBits : uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDataBits : uint8_t { dbFive, dbSix, dbSeven, dbEight };
enum TParityBits : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum TDtrFlowControl : uint8_t { dtrDisable, dtrEnable, dtrHandshake };
enum TRtsFlowControl : uint8_t { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TEvent : uint8_t {
    evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full
};
enum TSyncMethod : uint8_t { smSynchronize, smWindow, smNone };

// Set of TEvent, member n at bit n.
struct TEvents {
    uint16_t Bits = 0;
    TEvents() = default;
    TEvents(std::initializer_list<TEvent> List) { for (TEvent E : List) Bits |= uint16_t(1u << E); }
    bool Contains(TEvent E) const { return Bits & (1u << E); }
    bool Empty() const { return Bits == 0; }
    bool operator==(const TEvents&) const = default;
    static TEvents All() { TEvents E; E.Bits = 0x03FF; return E; }
};

class TComPort;

using TRxCharEvent = std::function<void(vcl::TObject* Sender, int32_t InQue)>;

class TParity : public vcl::TPersistent {
public:
    explicit TParity(TComPort* Port) : FComPort(Port) {}
    TParityBits Bits() const { return FBits; }
    void SetBits(TParityBits Value);
    bool Check() const { return FCheck; }
    void SetCheck(bool Value);
    bool Replace() const { return FReplace; }
    void SetReplace(bool Value);
    uint8_t ReplaceChar() const { return FReplaceChar; }
    void SetReplaceChar(uint8_t Value);

private:
    TComPort* FComPort;
    TParityBits FBits = prNone;
    bool FCheck = false;
    bool FReplace = false;
    uint8_t FReplaceChar = 0;
};

class TFlowControl : public vcl::TPersistent {
public:
    explicit TFlowControl(TComPort* Port) : FComPort(Port) {}
    bool OutCtsFlow() const { return FOutCtsFlow; }
    void SetOutCtsFlow(bool Value);
    bool OutDsrFlow() const { return FOutDsrFlow; }
    void SetOutDsrFlow(bool Value);
    TDtrFlowControl ControlDtr() const { return FControlDtr; }
    void SetControlDtr(TDtrFlowControl Value);
    TRtsFlowControl ControlRts() const { return FControlRts; }
    void SetControlRts(TRtsFlowControl Value);
    bool XonXoffOut() const { return FXonXoffOut; }
    void SetXonXoffOut(bool Value);
    bool XonXoffIn() const { return FXonXoffIn; }
    void SetXonXoffIn(bool Value);

private:
    TComPort* FComPort;
    bool FOutCtsFlow = false;
    bool FOutDsrFlow = false;
    TDtrFlowControl FControlDtr = dtrDisable;
    TRtsFlowControl FControlRts = rtsDisable;
    bool FXonXoffOut = false;
    bool FXonXoffIn = false;
};

// Milliseconds; -1 stands for the all-ones 32-bit value.
class TComTimeouts : public vcl::TPersistent {
public:
    explicit TComTimeouts(TComPort* Port) : FComPort(Port) {}
    int32_t ReadInterval() const { return FReadInterval; }
    void SetReadInterval(int32_t Value);
    int32_t ReadTotalMultiplier() const { return FReadTotalMultiplier; }
    void SetReadTotalMultiplier(int32_t Value);
    int32_t ReadTotalConstant() const { return FReadTotalConstant; }
    void SetReadTotalConstant(int32_t Value);
    int32_t WriteTotalMultiplier() const { return FWriteTotalMultiplier; }
    void SetWriteTotalMultiplier(int32_t Value);
    int32_t WriteTotalConstant() const { return FWriteTotalConstant; }
    void SetWriteTotalConstant(int32_t Value);

private:
    TComPort* FComPort;
    int32_t FReadInterval = -1;
    int32_t FReadTotalMultiplier = 0;
    int32_t FReadTotalConstant = 0;
    int32_t FWriteTotalMultiplier = 100;
    int32_t FWriteTotalConstant = 1000;
};

class TComThread;
struct TAsync;

class TComPort : public vcl::TComponent {
public:
    explicit TComPort(vcl::TComponent* AOwner);
    ~TComPort() override;

    void Open();
    void Close();
    bool Connected() const { return FConnected; }

    // Bytes transferred, or -1 when the transfer is left pending (WaitFor
    // false); the buffer must stay valid until a pending transfer has been
    // waited for or aborted.
    int32_t Write(const void* Buffer, int32_t Count, bool WaitFor);
    int32_t Read(void* Buffer, int32_t Count, bool WaitFor);
    int32_t InputCount();
    bool HasPendingAsync() const { return !FAsyncStack.IsEmpty(); }
    // Finishes the newest pending transfer: its byte count, or -2 when none.
    int32_t WaitForAsync();
    void AbortAllAsync();

    // Properties.
    TBaudRate BaudRate() const { return FBaudRate; }
    // On an open port a new rate waits until the bytes written before it
    // have left (bounded; EComPort when they do not).
    void SetBaudRate(TBaudRate Value);
    TPortType Port() const { return FPort; }
    void SetPort(TPortType Value);
    // The device name handed to the platform: "COM1".."COM8", or "COM<Port+1>".
    std::string PortName() const;
    TParity& Parity() { return *FParity; }
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits Value);
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits Value);
    bool DiscardNull() const { return FDiscardNull; }
    void SetDiscardNull(bool Value);
    uint8_t EventChar() const { return FEventChar; }
    void SetEventChar(uint8_t Value);
    TEvents Events() const { return FEvents; }
    void SetEvents(TEvents Value) { FEvents = Value; }
    uint32_t WriteBufSize() const { return FWriteBufSize; }
    void SetWriteBufSize(uint32_t Value);
    uint32_t ReadBufSize() const { return FReadBufSize; }
    void SetReadBufSize(uint32_t Value);
    TFlowControl& FlowControl() { return *FFlowControl; }
    TComTimeouts& Timeouts() { return *FTimeouts; }
    TSyncMethod SyncMethod() const { return FSyncMethod; }
    void SetSyncMethod(TSyncMethod Value);

    // Handlers; empty means not assigned.
    TRxCharEvent OnRxChar;
    vcl::TNotifyEvent OnTxEmpty, OnBreak, OnRing, OnCTS, OnDSR, OnRLSD, OnRxFlag, OnError, OnOpen,
        OnClose, OnRx80Full;

    // Apply steps, called by the setters of the settings objects; each does
    // nothing while the port is closed.
    void ApplyDCB();
    void ApplyBuffers();
    void ApplyTimeouts();

    // Dispatchers called by the event thread's delivery.
    void DoRxChar();
    void DoTxEmpty();
    void DoBreak();
    void DoRing();
    void DoCTS();
    void DoDSR();
    void DoRxFlag();
    void DoRLSD();
    void DoError();
    void DoRx80Full();

    // For the event thread and tests.
    platform::TSerialDevice* Device() const { return FDevice.get(); }
    // The event thread of the last Open, or null. Once it has finished, the
    // open port reports no further event until it is closed and reopened.
    TComThread* EventThread() const { return FEventThread.get(); }

private:
    friend class TComThread;
    void CreateHandle();
    void DestroyHandle();
    void ApplySettings();
    int32_t StartTransfer(bool IsWrite, void* Buffer, int32_t Count, bool WaitFor);

    bool FConnected = false;
    std::unique_ptr<platform::TSerialDevice> FDevice;  // null while closed
    TBaudRate FBaudRate = br9600;
    TPortType FPort = COM2;
    std::string FPortName = "COM2";
    std::unique_ptr<TParity> FParity;
    TStopBits FStopBits = sbOneStopBit;
    TDataBits FDataBits = dbEight;
    bool FDiscardNull = false;
    uint8_t FEventChar = 0;
    TEvents FEvents = TEvents::All();
    uint32_t FWriteBufSize = 1024;
    uint32_t FReadBufSize = 1024;
    std::unique_ptr<TFlowControl> FFlowControl;
    std::unique_ptr<TComTimeouts> FTimeouts;
    TSyncMethod FSyncMethod = smSynchronize;
    std::unique_ptr<TComThread> FEventThread;
    bool FThreadCreated = false;
    TStack FAsyncStack;
};

}  // namespace serial
