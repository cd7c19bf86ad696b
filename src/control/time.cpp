#include "control/time.h"

#include <mutex>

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
    enum { None, Poll, LookAtErase, Resend, GiveUp, LookForBootLoader, LookForApplication } Action = None;
    {
        // The counting and the decision are one step against the main
        // thread, which switches the mode on "GOING OFFLINE" under the same
        // lock.
        std::lock_guard Lock(FForm.Link().Lock);
        if (S.ProgrammerStatus == 1) {
            if (!S.PollAnswered) {
                if (++S.PaceCount >= 2) {
                    S.PaceCount = 0;
                    Action = S.PollsUnanswered >= kPollsBeforeCommandMode ? LookForApplication : Poll;
                }
            } else if (S.EraseWaiting) {
                Action = LookAtErase;
            }
        } else if (S.LastCommand == CmdUpgrade && ++S.PaceCount >= 2) {
            S.PaceCount = 0;
            Action = S.ResendCount >= 2 ? GiveUp : Resend;
        } else if (S.BootAwaited && ++S.BootWaitTicks >= kBootReplyTicks) {
            Action = LookForBootLoader;
        }
    }
    switch (Action) {
    case Poll:
        Synchronize([this] { FForm.SendPoll(&FForm); });
        break;
    case LookForBootLoader:
        Synchronize([this] { FForm.LookForBootLoader(); });
        break;
    case LookForApplication:
        Synchronize([this] { FForm.LookForApplication(); });
        break;
    case LookAtErase:
        Synchronize([this] { FForm.EraseAfterLateAnswers(); });
        break;
    case GiveUp:
        FForm.GiveUpOnUpgradeCommand();
        break;
    case Resend:
        // Not after "GOING OFFLINE" has come meanwhile: the boot loader would
        // get a command frame at 38400 baud.
        if (SendCommandIfDue(FForm.Link(), CmdUpgrade,
                             [&S] { return S.ProgrammerStatus == 0 && S.LastCommand == CmdUpgrade; }))
            ++S.ResendCount;
        break;
    case None:
        break;
    }
}

void Timer::DelayStep()
{
    TUpgradeState& S = FForm.State();
    {
        std::lock_guard Lock(FForm.Link().Lock);
        if (S.UpgradeDelay > 0) {
            --S.UpgradeDelay;
            return;
        }
        if (!S.UpgradePending)
            return;
    }
    // Bytes that were waiting before the command went out are stale; the
    // buffer is emptied under the same lock as the write, so the answer,
    // which can only come after the write, is never dropped with them. A
    // "READY TO UPGRADE" handled during the wait for the de-framer starts
    // the delay again: the command then waits for it.
    SendCommandIfDue(
        FForm.Link(), CmdUpgrade, [&S] { return S.UpgradePending && S.UpgradeDelay == 0; },
        [&S, this] {
            S.PaceCount = 0;
            EmptyRxBuffer(FForm.Link());
            S.UpgradePending = false;
        });
}

}  // namespace control
