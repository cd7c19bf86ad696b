#include "control/time.h"

#include "control/programmer.h"

namespace control {

Timer::Timer(TForm1& Form) : vcl::TThread(true), FForm(Form)
{
    Start();
}

Timer::~Timer()
{
    RequestStop();
    FForm.TickEvent.SetEvent();
    WaitFor();
}

void Timer::Execute()
{
    vcl::TManualResetEvent& TickEvent = FForm.TickEvent;
    for (;;) {
        // The stop request ends the wait even when the erase or PortSetup on
        // the main thread resets the event right after the stop has set it.
        TickEvent.WaitFor(FStopRequested);
        if (FStopRequested)
            return;
        TickEvent.ResetEvent();
        Tick();
    }
}

void Timer::Tick()
{
    // The port is opened and closed on the main thread, where its other
    // opens and closes happen and where a close can run the deliveries that
    // its event thread has queued. The upgrade's moves are made there too:
    // one thread feeds the upgrade core.
    RunStep(&TForm1::ReopenPort);
    RunStep(&TForm1::PacingTick);
    ++FTicksDone;
}

void Timer::RunStep(void (TForm1::*Step)())
{
    TForm1& Form = FForm;
    try {
        Synchronize([&Form, Step] { (Form.*Step)(); });
    } catch (const std::exception& E) {
        // An error in a step (a failed baud change, a port gone) must not
        // end the loop: the port is closed so that the next tick reopens it,
        // and the user sees why.
        const std::string Message = E.what();
        Synchronize([&Form, &Message] { Form.PortFailed(Message); });
    }
}

}  // namespace control
