#include "control/time.h"

#include "control/programmer.h"
#include "link/Frames.h"
#include "link/Senders.h"
#include "serial/Comms.h"

namespace control {

using namespace devlink;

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
        // The stop request ends the wait even when SendCode or PortSetup on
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
    // its event thread has queued.
    Synchronize([this] { FForm.ReopenPort(); });

    // An error in the mode or delay step (a write on a port that has gone,
    // a failed open inside the poll, a failed baud change) must not end the
    // loop: the port is closed so that the next tick reopens it, and the
    // user sees why.
    auto Guarded = [this](void (Timer::*Step)()) {
        try {
            (this->*Step)();
        } catch (const std::exception& E) {
            const std::string Message = E.what();
            Synchronize([this, &Message] { FForm.PortFailed(Message); });
        }
    };
    Guarded(&Timer::ModeStep);
    Guarded(&Timer::DelayStep);
    ++FTicksDone;
}

void Timer::ModeStep()
{
    TUpgradeState& S = FForm.State();
    if (S.ProgrammerStatus == 1) {
        if (S.PollAnswered)
            return;
        if (++S.PaceCount >= 2) {
            S.PaceCount = 0;
            Synchronize([this] { FForm.SendPoll(&FForm); });
        }
        return;
    }
    if (S.LastCommand != CmdUpgrade)
        return;
    if (++S.PaceCount < 2)
        return;
    S.PaceCount = 0;
    if (S.ResendCount >= 2) {
        FForm.SwitchStatus1Click(&FForm);
        S.ResendCount = 0;
        S.LastCommand = 255;
    } else {
        SendCommand(FForm.Link(), S.LastCommand);
        ++S.ResendCount;
    }
}

void Timer::DelayStep()
{
    TUpgradeState& S = FForm.State();
    if (S.UpgradeDelay > 0) {
        --S.UpgradeDelay;
        return;
    }
    if (!S.UpgradePending)
        return;
    // Bytes that were waiting before the command went out are stale; the
    // buffer is emptied under the same lock as the write, so the answer,
    // which can only come after the write, is never dropped with them.
    SendCommand(FForm.Link(), CmdUpgrade, [&S, this] {
        S.PaceCount = 0;
        EmptyRxBuffer(FForm.Link());
    });
    S.UpgradePending = false;
}

}  // namespace control
