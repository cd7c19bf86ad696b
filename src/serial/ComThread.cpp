#include "serial/ComThread.h"

#include "platform/LineSettings.h"
#include "platform/SerialDevice.h"
#include "platform/ThreadId.h"
#include "serial/Comms.h"

namespace serial {

namespace {

// The port's events, their platform bits and dispatchers, in delivery order.
struct TEventRow {
    TEvent Event;
    uint32_t Bit;
    void (TComPort::*Dispatch)();
};

constexpr TEventRow kEventTable[] = {
    {evRxChar, platform::EV_RXCHAR, &TComPort::DoRxChar},
    {evTxEmpty, platform::EV_TXEMPTY, &TComPort::DoTxEmpty},
    {evBreak, platform::EV_BREAK, &TComPort::DoBreak},
    {evRing, platform::EV_RING, &TComPort::DoRing},
    {evCTS, platform::EV_CTS, &TComPort::DoCTS},
    {evDSR, platform::EV_DSR, &TComPort::DoDSR},
    {evRxFlag, platform::EV_RXFLAG, &TComPort::DoRxFlag},
    {evRLSD, platform::EV_RLSD, &TComPort::DoRLSD},
    {evError, platform::EV_ERR, &TComPort::DoError},
    {evRx80Full, platform::EV_RX80FULL, &TComPort::DoRx80Full},
};

constexpr uint32_t kPurgeAll =
    platform::PURGE_TXABORT | platform::PURGE_RXABORT | platform::PURGE_TXCLEAR | platform::PURGE_RXCLEAR;

}  // namespace

uint32_t TComThread::EventMaskOf(uint16_t EventBits)
{
    uint32_t Mask = 0;
    for (const TEventRow& Row : kEventTable)
        if (EventBits & (1u << Row.Event))
            Mask |= Row.Bit;
    return Mask;
}

TComThread::TComThread(TComPort* Port) : vcl::TThread(true), FComPort(Port)
{
    // As the mask's platform call, its result is not looked at: the mask
    // only records what to report.
    FComPort->Device()->SetEventMask(EventMaskOf(FComPort->Events().Bits));
    Start();
}

TComThread::~TComThread()
{
    Stop();
    WaitForEnd();
}

void TComThread::Stop()
{
    // The device lives until the port has waited for this thread, so the
    // stop always reaches a live object, also after the thread ended itself.
    if (platform::TSerialDevice* Device = FComPort->Device())
        Device->StopWait();
}

void TComThread::Execute()
{
    FThreadId.store(platform::CurrentThreadId());
    platform::TSerialDevice& Device = *FComPort->Device();
    // A failed wait ends the loop like a stop: the wait fails only when it
    // will fail again at once (the line has gone away), and turning round
    // would spin.
    for (;;) {
        uint32_t Events = 0;
        if (Device.WaitEvent(Events) != 0)
            break;
        FEventMask = Events;
        FWaitCount.fetch_add(1);
        DispatchEvents();
    }
    Device.Purge(kPurgeAll);  // result not looked at; the line may be gone
}

void TComThread::DispatchEvents()
{
    FDeliveryCount.fetch_add(1);
    switch (FComPort->SyncMethod()) {
    case smSynchronize:
        Synchronize([this] { DoEvents(); });
        break;
    case smWindow:
        SendEvents();
        break;
    case smNone:
        DoEvents();
        break;
    }
}

void TComThread::DoEvents()
{
    for (const TEventRow& Row : kEventTable)
        if (FEventMask & Row.Bit)
            (FComPort->*Row.Dispatch)();
}

void TComThread::SendEvents()
{
    // No hidden windows here: each event goes to the main thread on its own,
    // in table order, as one message per event would.
    TComPort* Port = FComPort;
    for (const TEventRow& Row : kEventTable)
        if (FEventMask & Row.Bit)
            Synchronize([Port, Dispatch = Row.Dispatch] { (Port->*Dispatch)(); });
}

}  // namespace serial
