// The console layer's event loop: the main thread waits here for calls
// queued by Synchronize, for the timers and for the end of the loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vcl::console {

// Wakes the main thread's wait. Any thread.
void Wake();

// Runs what is due now (queued Synchronize calls, timers whose time has
// come), then, with Wait, sleeps until the next timer, a Wake or Limit.
// Main thread.
void RunOnce(bool Wait, std::chrono::steady_clock::time_point Limit = std::chrono::steady_clock::time_point::max());

// Timers. Add returns an id; Schedule (any thread) starts the period anew,
// or stops the timer with Milliseconds <= 0; Remove forgets it (its tick
// never runs afterwards, also when it was due already). Tick runs on the
// main thread with the exceptions it raises going to the application.
uint64_t AddTimer(std::function<void()> Tick);
void ScheduleTimer(uint64_t Id, int Milliseconds);
void RemoveTimer(uint64_t Id);

}  // namespace vcl::console
