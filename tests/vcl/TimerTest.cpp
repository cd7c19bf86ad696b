// TTimer: ticks on the main thread while enabled; an error in its handler is
// shown and the timer goes on.
#include <thread>

#include "VclTestFixture.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Thread.h"

using namespace testsupport;

namespace {

// Runs short timers against the real event loop: a timer ticks only while the test pumps, so
// handlers count into plain locals that the pump conditions read. The tests cover the defaults,
// stopping from inside the handler, starting from another thread and a handler that throws.
class TimerTest : public VclTest {};

TEST_F(TimerTest, DefaultsAreOneSecondAndEnabled)
{
    vcl::TTimer Timer(nullptr);
    EXPECT_EQ(Timer.Interval(), 1000);
    EXPECT_TRUE(Timer.Enabled());
}

TEST_F(TimerTest, TicksOnTheMainThreadAndStopsWhenDisabled)
{
    vcl::TTimer Timer(nullptr);
    Timer.SetInterval(5);
    int Ticks = 0;
    bool AllOnMain = true;
    Timer.OnTimer = [&](vcl::TObject* Sender) {
        // Once false it stays false, so a single tick on a wrong thread or with a wrong sender is
        // enough to fail.
        AllOnMain = AllOnMain && vcl::IsMainThread() && Sender == &Timer;
        if (++Ticks == 3)
            Timer.SetEnabled(false);
    };
    ASSERT_TRUE(PumpUntil([&] { return Ticks >= 3; }));
    // At 5 ms this leaves room for about ten more ticks; a count still at 3 shows the stop took
    // hold.
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(Ticks, 3);
    EXPECT_TRUE(AllOnMain);
}

TEST_F(TimerTest, EnabledFromAnotherThreadStartsOnTheMainThread)
{
    vcl::TTimer Timer(nullptr);
    Timer.SetEnabled(false);
    Timer.SetInterval(5);
    int Ticks = 0;
    Timer.OnTimer = [&](vcl::TObject*) { ++Ticks; };
    // The thread has ended before the pump starts, so a timer tied to it would never tick.
    std::thread([&] { Timer.SetEnabled(true); }).join();
    EXPECT_TRUE(PumpUntil([&] { return Ticks >= 2; }));
}

TEST_F(TimerTest, ErrorInTheHandlerIsShownAndTheTimerGoesOn)
{
    vcl::TTimer Timer(nullptr);
    Timer.SetInterval(5);
    int Ticks = 0;
    Timer.OnTimer = [&](vcl::TObject*) {
        if (++Ticks == 1)
            throw vcl::Exception("tick failed");
    };
    // The first tick throws, so reaching the second proves the error did not stop the timer.
    ASSERT_TRUE(PumpUntil([&] { return Ticks >= 2; }));
    ASSERT_FALSE(Boxes.empty());
    EXPECT_EQ(Boxes[0].first, "tick failed");
}

}  // namespace
