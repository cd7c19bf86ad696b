// TComThread: the event thread of an open TComPort. It waits for the line
// events of the port's Events and hands every completed wait's events to the
// port's handlers, on the thread that the port's SyncMethod selects:
// smSynchronize on the main thread (one Synchronize per wait), smWindow on
// the main thread too with one Synchronize per event (the stand-in for the
// hidden window's messages), smNone on the event thread itself.
//
// Created by TComPort::Open, destroyed by TComPort::Close: the destructor
// stops the thread and waits for it (on the main thread running the queued
// deliveries meanwhile) before the port closes its device.
#pragma once

#include <atomic>
#include <cstdint>

#include "vcl/Thread.h"

namespace serial {

class TComPort;

class TComThread : public vcl::TThread {
public:
    explicit TComThread(TComPort* Port);
    ~TComThread() override;

    // Ends the wait and the loop; any thread.
    void Stop();

    // Platform event bits for a set of events, as the mask asks for them.
    static uint32_t EventMaskOf(uint16_t EventBits);

    // For tests: completed waits, deliveries made, the thread's system id.
    uint32_t WaitCount() const { return FWaitCount.load(); }
    uint32_t DeliveryCount() const { return FDeliveryCount.load(); }
    int ThreadId() const { return FThreadId.load(); }

protected:
    void Execute() override;

private:
    void DispatchEvents();
    void DoEvents();
    void SendEvents();

    TComPort* FComPort;
    // Written by the event thread after a wait; read by the delivery, which
    // runs while the event thread is blocked in it.
    uint32_t FEventMask = 0;
    std::atomic<uint32_t> FWaitCount{0};
    std::atomic<uint32_t> FDeliveryCount{0};
    std::atomic<int> FThreadId{0};
};

}  // namespace serial
