// Timer: the pacing thread. Woken once a second through TickEvent, it has
// the main thread reopen a closed port and hand the tick to the upgrade
// driver, whose core decides what the tick does (the delayed upgrade
// command and its resends, the Polls, the search).
#pragma once

#include <atomic>

#include "vcl/Thread.h"

namespace control {

class TForm1;

class Timer : public vcl::TThread {
public:
    // Starts at once. The form outlives the thread: the form stops it and
    // waits for it before anything of the form goes away.
    explicit Timer(TForm1& Form);
    ~Timer() override;

    // Asks the loop to end at its next wake; the caller then sets TickEvent
    // and waits for the thread.
    void RequestStop() { FStopRequested = true; }

    // One tick's work after the wake, in order: reopen, then the core's
    // tick. Public so that a test can drive the ticks one by one.
    void Tick();
    // Ticks whose work has finished; lets a test wait for one tick at a time.
    int TicksDone() const { return FTicksDone.load(); }

protected:
    void Execute() override;

private:
    // One step of the tick on the main thread; its error is shown and the
    // port closed, so that the loop goes on.
    void RunStep(void (TForm1::*Step)());

    TForm1& FForm;
    std::atomic<bool> FStopRequested{false};
    std::atomic<int> FTicksDone{0};
};

}  // namespace control
