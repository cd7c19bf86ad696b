// One fixture for the port tests: a test line registered as COM5 (a pty
// pair; TestLine.h of the system's test support), a call log of the
// platform layer, and a port that is destroyed before the line.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/PlatformCalls.h"
#include "platform/SerialDevice.h"
#include "vcl/Thread.h"
#include "serial/ComThread.h"
#include "serial/Comms.h"
#include "TestLine.h"

namespace testing_support {

// The text of the EComPort that Call raises, or "(no EComPort)".
inline std::string MessageOf(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const serial::EComPort& E) {
        return E.Message();
    }
    return "(no EComPort)";
}

// The message of the error that ended Thread's loop, or "".
inline std::string FatalMessage(const serial::TComThread& Thread)
{
    try {
        if (auto Error = Thread.FatalException())
            std::rethrow_exception(Error);
    } catch (const vcl::Exception& E) {
        return E.Message();
    }
    return "";
}

class PortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Pty.Ready());
        platform::SetCallObserver([this](platform::TPlatformCall Call) {
            std::lock_guard Lock(CallsMutex);
            Calls.push_back(Call);
        });
        Port = std::make_unique<serial::TComPort>(nullptr);
        Port->SetPort(serial::COM5);
    }
    void TearDown() override
    {
        // Handlers may refer to a test's locals, which are gone by now.
        Port->OnRxChar = {};
        for (auto* Handler : {&Port->OnTxEmpty, &Port->OnBreak, &Port->OnRing, &Port->OnCTS, &Port->OnDSR,
                              &Port->OnRLSD, &Port->OnRxFlag, &Port->OnError, &Port->OnOpen, &Port->OnClose,
                              &Port->OnRx80Full})
            *Handler = {};
        Port.reset();
        platform::SetCallObserver({});
        vcl::SetSynchronizeWakeup({});
    }

    std::vector<platform::TPlatformCall> TakeCalls()
    {
        std::lock_guard Lock(CallsMutex);
        return std::exchange(Calls, {});
    }
    // The calls made on the caller's behalf, without the event thread's.
    std::vector<platform::TPlatformCall> TakeCallerCalls()
    {
        std::vector<platform::TPlatformCall> Kept;
        for (auto Call : TakeCalls())
            if (Call != platform::TPlatformCall::WaitEvent)
                Kept.push_back(Call);
        return Kept;
    }
    // Runs the main thread's queued calls until Done or the deadline.
    static bool Pump(const std::function<bool()>& Done) { return WaitUntil(Done, [] { vcl::CheckSynchronize(); }); }

    TTestRegister Register;
    TTestLine Pty{Register, 5};
    std::mutex CallsMutex;
    std::vector<platform::TPlatformCall> Calls;  // guarded by CallsMutex; every thread that calls
    std::unique_ptr<serial::TComPort> Port;
};

}  // namespace testing_support
