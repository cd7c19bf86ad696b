// The event thread over a test line: deliveries on the main thread, their
// order, and the ways the thread ends.
#include <algorithm>
#include <atomic>
#include <thread>

#include "PortFixture.h"
#include "platform/LineSettings.h"
#include "platform/SerialDevice.h"
#include "serial/ComThread.h"

using namespace testing_support;
using namespace serial;


// Follows an event from the line to the port's handlers. Bytes from Pty, or RaiseEvents on the
// device, complete a wait in the event thread, which then delivers the handlers' calls; with the
// default sync method it queues them and stays blocked until the main thread runs them in Pump or
// Close. Tests use that block to hold the thread at a known point, and compare WaitCount and
// DeliveryCount to see which calls belong together.
class EventThreadTest : public PortTest {
protected:
    struct TDelivery {
        int32_t InQue;
        uint32_t Number;  // the thread's delivery count when it ran
        bool OnMain;
    };
    void RecordRxChar()
    {
        Port->OnRxChar = [this](vcl::TObject*, int32_t InQue) {
            Deliveries.push_back({InQue, Port->EventThread()->DeliveryCount(), vcl::IsMainThread()});
        };
    }
    std::vector<TDelivery> Deliveries;  // main thread only
};

TEST_F(EventThreadTest, ReceivedBytesReachOnRxCharOnTheMainThreadOncePerWait)
{
    RecordRxChar();
    Port->Open();
    TComThread* Thread = Port->EventThread();
    ASSERT_NE(Thread, nullptr);
    Pty.Send("abc");
    // The three bytes may be announced in one delivery or in several, so the test waits for the
    // count to reach 3, not for a first call.
    ASSERT_TRUE(Pump([&] { return !Deliveries.empty() && Deliveries.back().InQue == 3; }));
    EXPECT_TRUE(Deliveries.back().OnMain);
    // One delivery for each completed wait, however the bytes were split.
    EXPECT_EQ(Deliveries.size(), Thread->WaitCount());

    // The bytes stay unread and nothing new comes: no delivery, no wait
    // completes, and the thread uses (next to) no processor time.
    const size_t Before = Deliveries.size();
    const uint32_t Waits = Thread->WaitCount();
    const long Ticks = ThreadCpuTicks(Thread->ThreadId());
    // The condition is never true, so this pumps for the full 300 ms and gives a stray delivery
    // the chance to run.
    WaitUntil([] { return false; }, [] { vcl::CheckSynchronize(); }, 300ms);
    EXPECT_EQ(Deliveries.size(), Before);
    EXPECT_EQ(Thread->WaitCount(), Waits);
    EXPECT_LE(ThreadCpuTicks(Thread->ThreadId()) - Ticks, 2);

    Pty.Send("de");
    // InQue counts the unread bytes, not just the new ones: 3 left from before and 2 more make 5.
    ASSERT_TRUE(Pump([&] { return Deliveries.back().InQue == 5; }));
    EXPECT_EQ(Deliveries.size(), Thread->WaitCount());
}

TEST_F(EventThreadTest, RxCharComesBeforeTxEmptyInOneDelivery)
{
    std::atomic<bool> Queued{false};
    // Called when the thread queues a call for the main thread. Once Queued is set the thread is
    // blocked, and it stays so until this test pumps.
    vcl::SetSynchronizeWakeup([&] { Queued = true; });
    std::vector<std::pair<std::string, uint32_t>> Log;
    Port->OnRxChar = [&](vcl::TObject*, int32_t) { Log.push_back({"rx", Port->EventThread()->DeliveryCount()}); };
    Port->OnTxEmpty = [&](vcl::TObject*) { Log.push_back({"tx", Port->EventThread()->DeliveryCount()}); };
    Port->Open();
    Pty.Send("a");
    // The first delivery waits for the main thread; meanwhile both events
    // of the next wait happen.
    ASSERT_TRUE(WaitUntil([&] { return Queued.load(); }));
    ASSERT_EQ(Port->Write("z", 1, true), 1);
    Pty.Send("b");
    // Both bytes are still unread, so a count of 2 shows that "b" has arrived before the first
    // delivery is let go.
    ASSERT_TRUE(WaitUntil([&] { return Port->InputCount() == 2; }));
    ASSERT_TRUE(Pump([&] { return Log.size() >= 3; }));
    ASSERT_EQ(Log.size(), 3u);
    EXPECT_EQ(Log[0].first, "rx");
    EXPECT_EQ(Log[1].first, "rx");
    EXPECT_EQ(Log[2].first, "tx");
    // The same delivery number proves that the second "rx" and the "tx" came from a single wait;
    // the first "rx" has another number.
    EXPECT_EQ(Log[1].second, Log[2].second);
    EXPECT_NE(Log[0].second, Log[1].second);
}

TEST_F(EventThreadTest, RaisedEventsArriveInTableOrder)
{
    const TSyncMethod Methods[] = {smSynchronize, smWindow, smNone};
    for (TSyncMethod Method : Methods) {
        SCOPED_TRACE(int(Method));
        // The sync method can't be changed on an open port, and the round before left it open. In
        // the first round the port is already closed and this has no effect.
        Port->Close();
        Port->SetSyncMethod(Method);
        std::mutex LogMutex;
        std::vector<std::string> Log;  // guarded by LogMutex: main or event thread
        auto Note = [&](const char* Name) {
            // Name is a parameter of Note and is gone once Note returns, so the handler keeps its
            // own copy.
            return [&, Name](vcl::TObject* Sender) {
                std::lock_guard Lock(LogMutex);
                Log.push_back(Sender == Port.get() ? Name : "?");
            };
        };
        Port->OnRxChar = [&](vcl::TObject*, int32_t InQue) {
            std::lock_guard Lock(LogMutex);
            Log.push_back("RxChar" + std::to_string(InQue));
        };
        Port->OnTxEmpty = Note("TxEmpty");
        Port->OnBreak = Note("Break");
        Port->OnRing = Note("Ring");
        Port->OnCTS = Note("CTS");
        Port->OnDSR = Note("DSR");
        Port->OnRxFlag = Note("RxFlag");
        Port->OnRLSD = Note("RLSD");
        Port->OnError = Note("Error");
        Port->OnRx80Full = Note("Rx80Full");
        Port->Open();
        // Ten bits are raised in one step, so the order in the log is the thread's own and not
        // that of arrival. No bytes were sent, hence RxChar0 below.
        Port->Device()->RaiseEvents(0x05FF);
        ASSERT_TRUE(Pump([&] {
            std::lock_guard Lock(LogMutex);
            return Log.size() >= 10;
        }));
        std::lock_guard Lock(LogMutex);
        EXPECT_EQ(Log, (std::vector<std::string>{"RxChar0", "TxEmpty", "Break", "Ring", "CTS", "DSR", "RxFlag",
                                                  "RLSD", "Error", "Rx80Full"}));
        EXPECT_EQ(Port->EventThread()->DeliveryCount(), 1u);
    }
}

TEST_F(EventThreadTest, WithoutAHandlerNothingIsCalledAndInputCountNotRead)
{
    Port->Open();
    TakeCalls();
    Port->Device()->RaiseEvents(platform::EV_RXCHAR | platform::EV_CTS);
    // Shows that the thread has taken the events. Without this the check below could pass just
    // because nothing had happened yet.
    ASSERT_TRUE(Pump([&] { return Port->EventThread()->WaitCount() == 1; }));
    for (auto Call : TakeCalls())
        EXPECT_NE(Call, platform::TPlatformCall::Status);
}

TEST_F(EventThreadTest, AHandlerThatRaisesEndsTheThread)
{
    int Calls = 0;
    Port->OnRxChar = [&](vcl::TObject*, int32_t) {
        ++Calls;
        throw vcl::Exception("handler failed");
    };
    Port->Open();
    TComThread* Thread = Port->EventThread();
    Pty.Send("a");
    // The exception is thrown on the main thread, inside the delivery, but it ends the event
    // thread's loop and is kept there for FatalMessage.
    ASSERT_TRUE(Pump([&] { return Thread->Finished(); }));
    EXPECT_EQ(FatalMessage(*Thread), "handler failed");
    Pty.Send("b");
    // Gives a wrong second delivery 100 ms to appear; the count must still be 1.
    WaitUntil([] { return false; }, [] { vcl::CheckSynchronize(); }, 100ms);
    EXPECT_EQ(Calls, 1);
    Port->Close();
    EXPECT_FALSE(Port->Connected());
    Port->Open();  // a new thread: deliveries again
    Pty.Send("c");
    // The handler still throws, but it counts first, so the new thread's single delivery brings
    // Calls to 2.
    ASSERT_TRUE(Pump([&] { return Calls == 2; }));
}

TEST_F(EventThreadTest, CloseWhileADeliveryIsQueuedRunsItThenCloses)
{
    std::atomic<bool> Queued{false};
    vcl::SetSynchronizeWakeup([&] { Queued = true; });
    std::vector<std::string> Log;
    Port->OnRxChar = [&](vcl::TObject*, int32_t InQue) {
        Log.push_back("rx" + std::to_string(InQue) + (Port->Connected() ? " open" : " closed"));
    };
    Port->OnClose = [&](vcl::TObject*) { Log.push_back("close"); };
    Port->Open();
    Pty.Send("abcd");
    ASSERT_TRUE(WaitUntil([&] { return Queued.load(); }));
    // The thread is blocked on its queued call and this test doesn't pump, so Close has to run
    // that call itself before the thread can end.
    Port->Close();
    // "open" shows that the port still counts as connected while the last delivery runs; OnClose
    // comes after it.
    EXPECT_EQ(Log, (std::vector<std::string>{"rx4 open", "close"}));
    EXPECT_EQ(Port->EventThread(), nullptr);
}

TEST_F(EventThreadTest, BytesLeftAfterAReadThatPendedAreCountedAndNewOnesAnnounced)
{
    // A reader that waits for its 8 bytes (no interval bound, 3 s in all):
    // under Wine such a read pends even when the bytes wait already.
    std::vector<int32_t> Deliveries;
    std::string Got;
    Port->OnRxChar = [&](vcl::TObject*, int32_t InQue) {
        Deliveries.push_back(InQue);
        // Reads once, when all 8 bytes are there. Later deliveries are only recorded, so the bytes
        // left over stay in the queue.
        if (Got.empty() && InQue >= 8) {
            char Buffer[8];
            const int32_t Count = Port->Read(Buffer, 8, true);
            // A negative count would turn into a huge size_t, so it is raised to 0 first.
            Got.assign(Buffer, size_t(std::max(Count, 0)));
        }
    };
    Port->Open();
    Port->Timeouts().SetReadInterval(0);
    Port->Timeouts().SetReadTotalConstant(3000);
    Pty.Send("0123456789");
    ASSERT_TRUE(Pump([&] { return !Got.empty(); }));
    EXPECT_EQ(Got, "01234567");
    // Ten bytes were sent and 8 read, so 2 are left.
    EXPECT_EQ(Port->InputCount(), 2);
    // Two more bytes: announced, with the two that stayed.
    Pty.Send("ab");
    ASSERT_TRUE(Pump([&] { return !Deliveries.empty() && Deliveries.back() == 4; }));
}
