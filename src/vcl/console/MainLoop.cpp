/*
 * Implements the event loop and its timers. RunOnce runs the queued Synchronize calls, then the
 * due timers, and on request sleeps until a wake-up, the next due time or the limit. The timer
 * table and the wake flag are shared between threads under LoopMutex; ticks run outside that lock,
 * so they can schedule or remove timers themselves.
 */
#include "vcl/console/MainLoop.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/Thread.h"

namespace vcl::console {

namespace {

using Clock = std::chrono::steady_clock;

struct TTimerEntry {
    std::function<void()> Tick;
    int Interval = 0;            // ms; <= 0: stopped
    Clock::time_point Due{};
};

// The loop's state; the main thread waits on LoopCond, any thread wakes it.
std::mutex LoopMutex;
std::condition_variable LoopCond;
// Keeps a Wake that comes while nobody is waiting, so that the next wait returns at once.
bool Woken = false;                      // guarded by LoopMutex
std::map<uint64_t, TTimerEntry> Timers;  // guarded by LoopMutex
uint64_t NextTimerId = 1;                // guarded by LoopMutex

}  // namespace

void Wake()
{
    {
        std::lock_guard Lock(LoopMutex);
        Woken = true;
    }
    LoopCond.notify_all();
}

uint64_t AddTimer(std::function<void()> Tick)
{
    std::lock_guard Lock(LoopMutex);
    const uint64_t Id = NextTimerId++;
    Timers[Id].Tick = std::move(Tick);
    return Id;
}

void ScheduleTimer(uint64_t Id, int Milliseconds)
{
    {
        std::lock_guard Lock(LoopMutex);
        auto It = Timers.find(Id);
        if (It == Timers.end())
            return;
        It->second.Interval = Milliseconds;
        It->second.Due = Clock::now() + std::chrono::milliseconds(Milliseconds);
    }
    // A sleeping loop took its deadline from the old table; once woken, it works out a new one on
    // its next turn.
    Wake();
}

void RemoveTimer(uint64_t Id)
{
    std::lock_guard Lock(LoopMutex);
    Timers.erase(Id);
}

void RunOnce(bool Wait, Clock::time_point Limit)
{
    CheckSynchronize();

    // Timers due now, each run once; a timer removed or stopped by an
    // earlier tick of this round is skipped.
    std::vector<uint64_t> Due;
    {
        std::lock_guard Lock(LoopMutex);
        const auto Now = Clock::now();
        for (const auto& [Id, Entry] : Timers)
            if (Entry.Interval > 0 && Entry.Due <= Now)
                Due.push_back(Id);
    }
    for (const uint64_t Id : Due) {
        std::function<void()> Tick;
        {
            std::lock_guard Lock(LoopMutex);
            auto It = Timers.find(Id);
            // Due is compared again because an earlier tick may have restarted this timer.
            if (It == Timers.end() || It->second.Interval <= 0 || It->second.Due > Clock::now())
                continue;
            // The period counts from now, not from the old due time: a 100 ms timer served 250 ms
            // late ticks once and is next due in 100 ms.
            It->second.Due = Clock::now() + std::chrono::milliseconds(It->second.Interval);
            // The copy stays alive even if the tick removes its own timer.
            Tick = It->second.Tick;
        }
        try {
            Tick();
        } catch (...) {
            Application->HandleException(std::current_exception());
        }
        CheckSynchronize();
    }
    if (!Wait)
        return;

    std::unique_lock Lock(LoopMutex);
    Clock::time_point Until = Limit;
    for (const auto& [Id, Entry] : Timers)
        if (Entry.Interval > 0 && Entry.Due < Until)
            Until = Entry.Due;
    if (Until == Clock::time_point::max())
        LoopCond.wait(Lock, [] { return Woken; });
    else
        LoopCond.wait_until(Lock, Until, [] { return Woken; });
    Woken = false;
}

}  // namespace vcl::console
