// TComPort over a test line; the test plays the device on its other side.
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "PortFixture.h"
#include "serial/ComThread.h"

using namespace testing_support;
using namespace serial;
using platform::TPlatformCall;

// Drives a TComPort through opening, changing settings, transferring bytes and closing, and
// compares its results, its error texts and the platform calls it makes with what is expected. The
// fixture supplies a closed port set to COM5, with Pty as the far end of its line. TakeCalls
// empties the call log as it returns it, so a test calls it once just before the step it measures
// and again after. Many tests clear the event set before Open, so that no event thread runs beside
// them.
TEST_F(PortTest, ANewPortHasItsDefaultsAndTouchesNoPlatform)
{
    // Drops whatever the fixture's own port logged in SetUp, so that the check at the end covers
    // New alone.
    TakeCalls();
    TComPort New(nullptr);
    EXPECT_EQ(New.BaudRate(), br9600);
    EXPECT_EQ(New.Port(), COM2);
    EXPECT_EQ(New.PortName(), "COM2");
    EXPECT_EQ(New.Events().Bits, 0x03FF);
    // The port's event bits and the platform's mask are different numberings. Ten adjacent bits,
    // 0x03FF, become ten bits with a gap: 0x05FF has bits 0 to 8 and bit 10, without 0x0200.
    EXPECT_EQ(TComThread::EventMaskOf(New.Events().Bits), 0x05FFu);
    EXPECT_EQ(TComThread::EventMaskOf(TEvents{evRxChar}.Bits), 0x0001u);
    EXPECT_EQ(New.WriteBufSize(), 1024u);
    EXPECT_EQ(New.ReadBufSize(), 1024u);
    EXPECT_EQ(New.Timeouts().ReadInterval(), -1);
    EXPECT_EQ(New.Timeouts().ReadTotalMultiplier(), 0);
    EXPECT_EQ(New.Timeouts().ReadTotalConstant(), 0);
    EXPECT_EQ(New.Timeouts().WriteTotalMultiplier(), 100);
    EXPECT_EQ(New.Timeouts().WriteTotalConstant(), 1000);
    EXPECT_EQ(New.SyncMethod(), smSynchronize);
    EXPECT_EQ(New.Parity().Bits(), prNone);
    EXPECT_EQ(New.FlowControl().ControlDtr(), dtrDisable);
    EXPECT_FALSE(New.Connected());
    // Settings of a closed port are only stored.
    New.SetBaudRate(br38400);
    New.SetReadBufSize(2048);
    New.Parity().SetBits(prEven);
    New.FlowControl().SetXonXoffIn(true);
    New.Timeouts().SetReadInterval(5);
    New.SetSyncMethod(smNone);
    New.Close();
    // With nothing pending the result is -2, on a closed port too. It differs from -1, which Read
    // and Write return for a transfer left pending.
    EXPECT_EQ(New.WaitForAsync(), -2);
    New.AbortAllAsync();
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(PortTest, PortNamesFollowThePortNumber)
{
    // Port numbers start at zero and names at one, so 9 gives COM10, the first name with two
    // digits.
    const std::pair<uint8_t, const char*> Cases[] = {{0, "COM1"}, {7, "COM8"}, {8, "COM9"}, {9, "COM10"}, {41, "COM42"}};
    for (auto [Number, Name] : Cases) {
        Port->SetPort(TPortType(Number));
        EXPECT_EQ(Port->PortName(), Name);
    }
}

TEST_F(PortTest, OpenAppliesBuffersLineAndTimeoutsOnceInThatOrder)
{
    Port->SetEvents(TEvents{});
    Port->SetBaudRate(br4800);
    Port->SetReadBufSize(2048);
    TakeCalls();
    Port->Open();
    ASSERT_TRUE(Port->Connected());
    // The settings made before Open add no calls of their own: each group is applied a single
    // time, after the device is open.
    const std::vector<TPlatformCall> Expected = {TPlatformCall::Open, TPlatformCall::QueueSizes,
                                                 TPlatformCall::LineSettings, TPlatformCall::Timeouts};
    EXPECT_EQ(TakeCallerCalls(), Expected);
    EXPECT_EQ(Port->Device()->Path(), Pty.DevicePath());
}

TEST_F(PortTest, TheLineRunsAtTheRateThePortSet)
{
    struct TCase {
        TBaudRate Rate;
        uint32_t Baud;
        bool Common;  // has a termios constant
    };
    // Each rate differs from the one before it, counting the default 9600 at Open, because setting
    // the current rate again does nothing.
    const TCase Cases[] = {{br4800, 4800, true}, {br38400, 38400, true}, {br14400, 14400, false},
                           {br56000, 56000, false}, {br115200, 115200, true}};
    Port->SetEvents(TEvents{});
    Port->Open();
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Baud);
        Port->SetBaudRate(Case.Rate);
        // Where the line can't report a rate such as 14400, the case still requires that
        // SetBaudRate raises nothing.
        if (Case.Common || kLineShowsEveryRate)
            EXPECT_EQ(Pty.LineRate(), Case.Baud);
    }
}

TEST_F(PortTest, APortAnotherHolderLocksFailsToOpenUntilReleased)
{
    THeldLine Holder(Pty);
    ASSERT_TRUE(Holder.Held());
    const std::string Message = MessageOf([&] { Port->Open(); });
    EXPECT_EQ(Message, "Unable to open com port: " + std::to_string(kCodeHeldPort));
    EXPECT_FALSE(Port->Connected());
    // A failed Open must not leave a device behind; the Open after the release then starts from
    // the closed state.
    EXPECT_EQ(Port->Device(), nullptr);
    Holder.Release();
    Port->Open();
    EXPECT_TRUE(Port->Connected());
}

TEST_F(PortTest, AnEventThreadThatCannotStartFailsTheOpenAndLeavesThePortUsable)
{
    // Creating a thread at the process's thread limit fails with EAGAIN.
    struct TNoThreads {
        TNoThreads() { vcl::SetThreadStartHook([] { throw std::system_error(EAGAIN, std::generic_category()); }); }
        // The hook is shared by the threads that start after it is set. Clearing it in the
        // destructor lets the second Open below start its thread.
        ~TNoThreads() { vcl::SetThreadStartHook({}); }
    };
    std::string Message;
    {
        TNoThreads NoThreads;
        // The event set keeps its defaults here. With an empty set Open would start no thread, and
        // the hook would never run.
        Message = MessageOf([&] { Port->Open(); });
    }
    EXPECT_EQ(Message, "Unable to open com port: " + std::to_string(kCodeNoThread));
    EXPECT_FALSE(Port->Connected());
    EXPECT_EQ(Port->Device(), nullptr) << "the device is released";
    EXPECT_EQ(Port->EventThread(), nullptr);

    // Usable again: it opens, and received bytes reach the handler.
    std::atomic<int> Delivered{0};
    Port->OnRxChar = [&](vcl::TObject*, int32_t) { ++Delivered; };
    Port->Open();
    ASSERT_TRUE(Port->Connected());
    Pty.Send("x");
    // Pump is needed, not a plain wait: with the default sync method the handler is queued for the
    // main thread and runs when that thread calls CheckSynchronize.
    EXPECT_TRUE(Pump([&] { return Delivered.load() > 0; }));
}

TEST_F(PortTest, AMissingPortFailsToOpenWithTheNotFoundCode)
{
    Port->SetPort(TPortType(41));  // COM42: neither registered nor present
    EXPECT_EQ(MessageOf([&] { Port->Open(); }), "Unable to open com port: " + std::to_string(kCodeMissingPort));
    EXPECT_FALSE(Port->Connected());
    EXPECT_EQ(Port->Device(), nullptr);
}

TEST_F(PortTest, BaudRateWhileOpenChangesTheLineAtOnceAndKeepsWaitingBytes)
{
    Port->SetEvents(TEvents{});
    Port->SetBaudRate(br4800);
    // The counters tell a change made on the open device from a close and reopen, which would end
    // at the same rate but could lose the waiting bytes.
    int Closes = 0, Opens = 0;
    Port->OnClose = [&](vcl::TObject*) { ++Closes; };
    Port->OnOpen = [&](vcl::TObject*) { ++Opens; };
    Port->Open();
    Pty.Send("xyz");
    // Bytes take a moment to cross the pty. Without this wait the later count of 3 could include
    // bytes that came after the rate change.
    ASSERT_TRUE(WaitUntil([&] { return Port->InputCount() == 3; }));
    TakeCalls();
    Port->SetBaudRate(br38400);
    EXPECT_EQ(TakeCallerCalls(), std::vector{TPlatformCall::LineSettings});
    EXPECT_EQ(Pty.LineRate(), 38400u);
    EXPECT_EQ(Port->InputCount(), 3);
    EXPECT_EQ(Opens, 1);
    EXPECT_EQ(Closes, 0);
    TakeCalls();
    // From here each setter repeats the value already in force, three of them defaults, and must
    // not reach the platform.
    Port->SetBaudRate(br38400);
    Port->Parity().SetBits(prNone);
    Port->Timeouts().SetWriteTotalConstant(1000);
    Port->SetReadBufSize(1024);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(PortTest, SettersApplyTheirOwnGroupOnAnOpenPort)
{
    Port->SetEvents(TEvents{});
    Port->Open();
    TakeCalls();
    Port->SetWriteBufSize(4096);
    Port->FlowControl().SetXonXoffOut(true);
    Port->Timeouts().SetReadTotalConstant(10);
    // One call for each setter, in the order of the setters: a change in one group must not apply
    // the other groups again.
    const std::vector<TPlatformCall> Expected = {TPlatformCall::QueueSizes, TPlatformCall::LineSettings,
                                                 TPlatformCall::Timeouts};
    EXPECT_EQ(TakeCallerCalls(), Expected);
    EXPECT_TRUE(Pty.OutputXonXoff());
}

TEST_F(PortTest, OpenOnAnOpenPortAndAPortChangeCloseThenOpen)
{
    // The second line is entered in the same register under number 6, so that COM6 can be opened.
    TTestLine Other(Register, 6);
    ASSERT_TRUE(Other.Ready());
    std::vector<std::string> Log;
    Port->OnClose = [&](vcl::TObject* Sender) { Log.push_back(Sender == Port.get() ? "close" : "?"); };
    Port->OnOpen = [&](vcl::TObject* Sender) { Log.push_back(Sender == Port.get() ? "open" : "?"); };
    Port->Open();
    Port->Open();
    EXPECT_EQ(Log, (std::vector<std::string>{"open", "close", "open"}));
    Log.clear();
    // COM5 is already the port in use, so nothing is closed or opened.
    Port->SetPort(COM5);
    EXPECT_TRUE(Log.empty());
    Port->SetPort(COM6);
    EXPECT_EQ(Log, (std::vector<std::string>{"close", "open"}));
    EXPECT_EQ(Port->Device()->Path(), Other.DevicePath());
}

TEST_F(PortTest, WriteAndReadMoveBytesAtOnce)
{
    Port->SetEvents(TEvents{});
    Port->Open();
    EXPECT_EQ(Port->Write("hello", 5, true), 5);
    EXPECT_EQ(Port->Write("!", 1, false), 1);  // finished at once: not left pending
    EXPECT_FALSE(Port->HasPendingAsync());
    EXPECT_EQ(Pty.Receive(6), "hello!");
    char Buffer[16] = {};
    // Interval -1 with both read totals at 0, the defaults, makes a read take what has arrived and
    // return without waiting.
    EXPECT_EQ(Port->Read(Buffer, sizeof Buffer, true), 0);  // nothing waits: at once, none
    Pty.Send("abc");
    ASSERT_TRUE(WaitUntil([&] { return Port->InputCount() == 3; }));
    EXPECT_EQ(Port->Read(Buffer, 2, false), 2);
    EXPECT_EQ(Port->Read(Buffer + 2, sizeof Buffer, true), 1);
    EXPECT_EQ(std::string(Buffer), "abc");
    EXPECT_FALSE(Port->HasPendingAsync());
}

TEST_F(PortTest, WaitForAsyncFinishesTheNewestPendingTransfer)
{
    Port->SetEvents(TEvents{});
    Port->Open();
    Port->Timeouts().SetReadInterval(0);  // a read then waits for all its bytes
    char ReadBuffer[4] = {};
    // ReadBuffer belongs to the pending read from here on and has to stay alive until the read
    // finishes below.
    EXPECT_EQ(Port->Read(ReadBuffer, 4, false), -1);
    // More than the pty holds while the master does not read.
    const std::string Big(1 << 20, 'w');
    // The default write time-outs can't end this transfer early: 100 ms for each of 1,048,576
    // bytes plus 1000 ms is over a day.
    EXPECT_EQ(Port->Write(Big.data(), int32_t(Big.size()), false), -1);
    EXPECT_TRUE(Port->HasPendingAsync());
    // WaitForAsync blocks this thread until the write is through, so another thread has to empty
    // the pty meanwhile.
    std::thread Drain([&] { EXPECT_EQ(Pty.Receive(Big.size()).size(), Big.size()); });
    // The write was started last, so it is waited for first, although the read is older.
    EXPECT_EQ(Port->WaitForAsync(), int32_t(Big.size()));
    Drain.join();
    EXPECT_TRUE(Port->HasPendingAsync());  // the older read is still pending
    Pty.Send("data");
    EXPECT_EQ(Port->WaitForAsync(), 4);
    EXPECT_EQ(std::string(ReadBuffer, 4), "data");
    EXPECT_FALSE(Port->HasPendingAsync());
    EXPECT_EQ(Port->WaitForAsync(), -2);
}

TEST_F(PortTest, AWriteWithWaitForNeverPendsAndEndsAtItsTimeout)
{
    Port->SetEvents(TEvents{});
    Port->Open();
    // With the multiplier at 0 the limit is 0 x 1,048,576 + 100 = 100 ms, whatever the size of the
    // write.
    Port->Timeouts().SetWriteTotalMultiplier(0);
    Port->Timeouts().SetWriteTotalConstant(100);
    const std::string Big(1 << 20, 'w');
    // The call returns the count written so far when the time runs out; it neither raises nor
    // returns -1.
    const int32_t Written = Port->Write(Big.data(), int32_t(Big.size()), true);
    EXPECT_GT(Written, 0);
    EXPECT_LT(Written, int32_t(Big.size()));  // the time-out ended it: the master read nothing
    EXPECT_FALSE(Port->HasPendingAsync());
}

TEST_F(PortTest, AbortAllAsyncReleasesEveryPendingTransfer)
{
    Port->SetEvents(TEvents{});
    Port->Open();
    TakeCalls();
    Port->AbortAllAsync();
    EXPECT_TRUE(TakeCallerCalls().empty());  // nothing pending: no platform call
    Port->Timeouts().SetReadInterval(0);
    std::string ReadBuffer(4, '.');
    const std::string Big(1 << 20, 'w');
    // A write and a read are both pending before the abort, so releasing just the newest would
    // leave one behind.
    EXPECT_EQ(Port->Write(Big.data(), int32_t(Big.size()), false), -1);
    EXPECT_EQ(Port->Read(ReadBuffer.data(), 4, false), -1);
    Port->AbortAllAsync();
    EXPECT_FALSE(Port->HasPendingAsync());
    EXPECT_EQ(Port->WaitForAsync(), -2);
    // The released read's buffer is never written into.
    Pty.Send("late");
    // A write into the buffer that should not happen can't be waited for, so it gets a short time
    // to show itself.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ReadBuffer, "....");
    // The four bytes stay in the input queue for a later read.
    EXPECT_EQ(Port->InputCount(), 4);
}

TEST_F(PortTest, AClosedPortFailsWithTheClosedHandleCode)
{
    char Buffer[4];
    const std::string Code = std::to_string(kCodeClosedHandle);
    // The code is the same in each case, but the text depends on the call: Write and Read share
    // one, and InputCount has its own.
    const std::pair<std::string, std::function<void()>> Cases[] = {
        {"Operation failed: " + Code, [&] { Port->Write("x", 1, true); }},
        {"Operation failed: " + Code, [&] { Port->Read(Buffer, 4, false); }},
        {"Unable to read com status: " + Code, [&] { Port->InputCount(); }},
    };
    for (const auto& [Text, Call] : Cases)
        EXPECT_EQ(MessageOf(Call), Text);
    // The failed Read had asked not to wait, yet it must not count as pending.
    EXPECT_FALSE(Port->HasPendingAsync());
    EXPECT_EQ(Port->WaitForAsync(), -2);
}

TEST_F(PortTest, SyncMethodCannotChangeWhileConnected)
{
    Port->Open();
    Port->SetSyncMethod(smSynchronize);  // its current value: nothing
    // The comparison with the current value comes before the check for an open port, which is why
    // the call above passes and this one raises.
    EXPECT_EQ(MessageOf([&] { Port->SetSyncMethod(smNone); }), "Cannot set SyncMethod while connected");
    EXPECT_EQ(Port->SyncMethod(), smSynchronize);
    Port->Close();
    Port->SetSyncMethod(smNone);
    EXPECT_EQ(Port->SyncMethod(), smNone);
}

TEST_F(PortTest, NoEventsStartNoThreadAndCloseDoesNotPurge)
{
    Port->SetEvents(TEvents{});
    Port->Open();
    EXPECT_EQ(Port->EventThread(), nullptr);
    TakeCalls();
    Port->Close();
    // The whole log is compared, so a purge or any other call beside the close would fail the
    // test. No event thread exists whose waits would have to be filtered out.
    EXPECT_EQ(TakeCalls(), std::vector{TPlatformCall::Close});
    EXPECT_FALSE(Port->Connected());
}
