// The toolkit core without windows, on every system: threads with
// Synchronize and WaitFor, the manual-reset event, the string list's sort
// and StrToInt.
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/Wait.h"
#include "vcl/StringList.h"
#include "vcl/SyncObjs.h"
#include "vcl/SysUtils.h"
#include "vcl/Thread.h"

using namespace testing_support;

namespace {

// A thread that runs a function of the test.
class TTestThread : public vcl::TThread {
public:
    // Created suspended, because FBody is initialized after the base class: a thread running at
    // once could reach Execute before FBody exists.
    explicit TTestThread(std::function<void(TTestThread&)> Body) : vcl::TThread(true), FBody(std::move(Body)) {}
    // Waits here because FBody is destroyed right after this body, and Execute may still be using
    // it.
    ~TTestThread() override { WaitForEnd(); }
    using vcl::TThread::Synchronize;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TTestThread&)> FBody;
};

TEST(CoreThread, SynchronizeRunsOnTheMainThreadAndWaitForKeepsRunningItsCalls)
{
    // Two workers synchronize many times while the main thread only waits
    // for them: WaitFor runs their calls, so neither can deadlock it.
    constexpr int kCalls = 500;
    int OnMain = 0;  // main thread only
    auto Body = [&](TTestThread& Self) {
        for (int I = 0; I < kCalls; ++I)
            Self.Synchronize([&] { OnMain += vcl::IsMainThread() ? 1 : 0; });
    };
    TTestThread First(Body), Second(Body);
    First.Start();
    Second.Start();
    First.WaitFor();
    Second.WaitFor();
    // Each call adds 1 only if it ran on the main thread, so 2 * 500 = 1000 means that none was
    // lost and none ran on a worker.
    EXPECT_EQ(OnMain, 2 * kCalls);
    EXPECT_TRUE(First.Finished());
    EXPECT_FALSE(First.FatalException());
}

TEST(CoreThread, AnExceptionOfASynchronizedCallIsRaisedInTheCallingThreadAndEndsIt)
{
    std::atomic<bool> AfterThrow{false};
    TTestThread Thread([&](TTestThread& Self) {
        Self.Synchronize([] { throw vcl::Exception("from the main thread"); });
        AfterThrow = true;
    });
    Thread.Start();
    Thread.WaitFor();
    // The exception leaves Synchronize on the worker and skips the rest of the body, so the flag
    // stays false.
    EXPECT_FALSE(AfterThrow.load());
    ASSERT_TRUE(Thread.FatalException());
    try {
        // An exception_ptr can't be read directly; rethrowing it gives access to the type and the
        // message.
        std::rethrow_exception(Thread.FatalException());
    } catch (const vcl::Exception& E) {
        EXPECT_EQ(E.Message(), "from the main thread");
    }
}

TEST(CoreThread, ASuspendedThreadRunsOnlyOnceStarted)
{
    std::atomic<int> Runs{0};
    TTestThread Thread([&](TTestThread&) { ++Runs; });
    // Time for a thread that wrongly started to show itself; one that is really suspended passes
    // however slow the machine is.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Runs.load(), 0);
    Thread.Start();
    Thread.Start();  // already started: nothing
    Thread.WaitFor();
    EXPECT_EQ(Runs.load(), 1);
}

TEST(CoreEvent, AWaiterOnAnotherThreadEndsWhenTheEventIsSetAndItStaysSet)
{
    vcl::TManualResetEvent Event;
    std::atomic<bool> Woke{false};
    std::thread Waiter([&] {
        Event.WaitFor();
        Woke = true;
    });
    // Gives the waiter time to return too early if the wait doesn't block.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(Woke.load());
    Event.SetEvent();
    Waiter.join();
    EXPECT_TRUE(Woke.load());
    EXPECT_TRUE(Event.IsSet());
    // A wait of zero only asks for the state. It still finds the event set after the waiter was
    // released, since a wait doesn't use up the signal.
    EXPECT_EQ(Event.WaitFor(0ms), vcl::TWaitResult::wrSignaled);
    Event.ResetEvent();
    EXPECT_FALSE(Event.IsSet());
    EXPECT_EQ(Event.WaitFor(30ms), vcl::TWaitResult::wrTimeout);
}

TEST(CoreEvent, AbandonEndsAWaitThatAResetWouldOtherwiseMiss)
{
    vcl::TManualResetEvent Event;
    std::atomic<bool> Abandon{false};
    std::thread Waiter([&] { Event.WaitFor(Abandon); });
    // The flag has to be true before SetEvent, so that a waiter woken by it finds the flag. If the
    // waiter looks only after ResetEvent, the event is unset again and the flag alone can end the
    // wait.
    Abandon = true;
    Event.SetEvent();
    Event.ResetEvent();
    Waiter.join();  // ends: a hang here fails the test by its time-out
    SUCCEED();
}

TEST(CoreStrings, SortIgnoresCaseAndKeepsTheOrderOfEqualTexts)
{
    vcl::TStringList List;
    for (const char* S : {"com10", "COM03", "Com1", "COM01", "com01"})
        List.Add(S);
    List.Sort();
    // "COM01" was added before "com01" and stays ahead of it. The comparison is by character, not
    // by number: "COM03" comes before "Com1" because '0' is below '1'.
    EXPECT_EQ(List.Items(), (std::vector<std::string>{"COM01", "com01", "COM03", "Com1", "com10"}));
}

TEST(CoreStrings, StrToIntTakesOnlyAWholeDecimalNumberOf32Bits)
{
    EXPECT_EQ(vcl::StrToInt("12"), 12);
    EXPECT_EQ(vcl::StrToInt("-2147483648"), INT32_MIN);
    // Empty, trailing text, one above the largest 32-bit value, and a leading space, which
    // std::stoi would accept.
    for (const char* Bad : {"", "1x", "2147483648", " 7"}) {
        try {
            vcl::StrToInt(Bad);
            // Doesn't end the test, so the remaining inputs are still tried.
            ADD_FAILURE() << "no error for '" << Bad << "'";
        } catch (const vcl::EConvertError& E) {
            EXPECT_EQ(E.Message(), std::string("'") + Bad + "' is not a valid integer value");
        }
    }
}

}  // namespace
