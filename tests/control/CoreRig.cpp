/*
 * Plays the serial port, the clock and the front end around the real driver, so that a test steps
 * the upgrade through virtual time. Feed and Deliver clear FMove, hand the driver an event or
 * bytes, and return the lines that Carried gathered meanwhile. Wait and Ticks move Now and fire
 * due wake-ups on the way, joining the lines of several such moves. The To... methods chain from
 * stage to stage, each starting with the one before it, so they expect a fresh rig.
 */
#include "CoreRig.h"

#include <algorithm>
#include <utility>

#include "control/Panels.h"

namespace control::test {

std::string Line(const TAction& A)
{
    switch (A.Kind) {
    case TActionKind::WriteCommand: return "cmd " + std::to_string(A.Code);
    case TActionKind::WriteRequest: return "req " + std::to_string(A.Code);
    case TActionKind::WriteBlock: return "block " + std::to_string(A.Value);
    case TActionKind::SetMode: return "mode " + std::to_string(A.Value);
    case TActionKind::EmptyRxBuffer: return "empty";
    case TActionKind::ShowText:
        return (A.Code == kDeviceReply ? "reply " : "text ") + std::to_string(A.Value) + " " + A.Text;
    case TActionKind::Progress: return "progress " + std::to_string(A.Value);
    case TActionKind::EnableStart: return "start " + std::to_string(A.Value);
    case TActionKind::Box: return "box " + std::to_string(A.Value) + " " + A.Text;
    }
    return "?";
}

TLines Lines(const TActions& Actions)
{
    TLines Result;
    for (const TAction& A : Actions)
        Result.push_back(Line(A));
    return Result;
}

void TCoreRig::Carried(const TAction& A)
{
    All.push_back(Line(A));
    FMove.push_back(Line(A));
}

// A refused open throws before anything changes, so the port stays closed. An open that succeeds
// also ends StoppedReporting, so a test need not reset it.
void TCoreRig::Open()
{
    if (OpenRefused)
        throw std::runtime_error("the port will not open");
    PortOpen = true;
    StoppedReporting = false;
}

bool TCoreRig::Stopped(std::string& Why)
{
    if (StoppedReporting)
        Why = "the port stopped reporting";
    return StoppedReporting;
}

void TCoreRig::Show(const TAction& A)
{
    if (A.Kind == TActionKind::ShowText && A.Value == kPanelPort)
        PortPanel.push_back(A.Text);
}

void TCoreRig::Before(const TEvent& E)
{
    switch (E.Kind) {
    case TEventKind::LineLost: PortEvents.push_back("lost"); break;
    case TEventKind::LineBack: PortEvents.push_back("back"); break;
    case TEventKind::PortDialog: PortEvents.push_back("dialog"); break;
    default: break;
    }
}

// Throws before the frame is noted, so Written holds just the frames the line took.
void TCoreRig::Write(const TFrameOut& Frame)
{
    if (LineBroken || !PortOpen)
        throw std::runtime_error("the line is gone");
    const char* Kind = Frame.Kind == TFrameKind::Command ? "cmd " : Frame.Kind == TFrameKind::Request ? "req " : "block ";
    Written.push_back(Kind + std::to_string(Frame.Code));
}

int32_t TCoreRig::Read(uint8_t* Into, int32_t Max)
{
    if (LineBroken || !PortOpen)
        throw std::runtime_error("the line is gone");
    const int32_t N = std::min(Max, Waiting());
    std::copy_n(FWaiting.data() + FRead, N, Into);
    FRead += static_cast<size_t>(N);
    return N;
}

TLines TCoreRig::Feed(TEventKind Kind)
{
    FMove.clear();
    switch (Kind) {
    case TEventKind::Tick: Driver.Tick(); break;
    case TEventKind::Deadline: Driver.Deadline(); break;
    case TEventKind::PortDialog: Driver.PortDialog(); break;
    case TEventKind::LineLost: Driver.LineLost(); break;
    case TEventKind::LineBack: Driver.LineBack(); break;
    case TEventKind::Frame: ADD_FAILURE() << "frames come from Deliver"; break;
    default: Driver.Key(Kind); break;
    }
    return FMove;
}

// Replaces whatever an earlier delivery left unread. FMove is cleared once, before the loop, so
// the result covers all frames cut from these bytes.
TLines TCoreRig::Deliver(const sim::TBytes& Bytes)
{
    FWaiting.assign(Bytes.begin(), Bytes.end());
    FRead = 0;
    FMove.clear();
    while (FRead < FWaiting.size()) {
        const size_t Before = FRead;
        Driver.Receive();
        // A failed read or a closed port leaves FRead where it was; without this exit the loop
        // would never end.
        if (FRead == Before)
            break;
    }
    return FMove;
}

// Time moves forward to the wake-up, never back. With no wake-up set, the event is still fed, at
// the present time.
TLines TCoreRig::Deadline()
{
    // The wake-up fires once, as a one-shot timer does; the driver asks for
    // the next one.
    if (const auto At = std::exchange(Clock.Wake, std::nullopt); At && *At > Now)
        Now = *At;
    return Feed(TEventKind::Deadline);
}

// A deadline may ask for another one inside the same span, and that fires too: a wait of three
// kFwIdResend while confirming gives three resends. One that falls exactly on End still fires.
TLines TCoreRig::Wait(TDuration Time)
{
    const TTime End = Now + Time;
    TLines Result;
    while (Clock.Wake && *Clock.Wake <= End) {
        const TLines Got = Deadline();
        Result.insert(Result.end(), Got.begin(), Got.end());
    }
    Now = End;
    return Result;
}

TLines TCoreRig::Ticks(int Count)
{
    TLines Result;
    for (int I = 0; I < Count; ++I) {
        TLines Got = Wait(1s);
        Result.insert(Result.end(), Got.begin(), Got.end());
        // The pacing thread's two steps: the port shell's reopen, the tick.
        FMove.clear();
        Shell.Reopen();
        // Taken before Tick, whose Feed clears FMove.
        Result.insert(Result.end(), FMove.begin(), FMove.end());
        Got = Tick();
        Result.insert(Result.end(), Got.begin(), Got.end());
    }
    return Result;
}

// A failed ASSERT leaves just this method; a longer road built on it runs on, so callers check
// HasFatalFailure.
void TCoreRig::ToBootSent()
{
    Feed(TEventKind::Start);
    ASSERT_EQ(Stage(), TStage::BootSent);
}

void TCoreRig::ToUpgradeDue()
{
    ToBootSent();
    Wait(100ms);
    Reply("READY TO UPGRADE");
    ASSERT_EQ(Stage(), TStage::UpgradeDue);
}

void TCoreRig::ToUpgradeSent()
{
    ToUpgradeDue();
    Ticks(3);
    ASSERT_EQ(Stage(), TStage::UpgradeSent);
}

void TCoreRig::ToPolling()
{
    ToUpgradeSent();
    Wait(100ms);
    Reply("GOING OFFLINE");
    ASSERT_EQ(Stage(), TStage::Polling);
}

// The stage is Polling both before and after the Poll goes out at the second tick, so the pending
// count is checked instead.
void TCoreRig::ToPollSent()
{
    ToPolling();
    Ticks(2);
    ASSERT_EQ(S.Pending.Size(), 1);
}

void TCoreRig::ToEraseSent()
{
    ToPollSent();
    Wait(10ms);
    Response(0);
    ASSERT_EQ(Stage(), TStage::EraseSent);
}

void TCoreRig::ToProgramming()
{
    ToEraseSent();
    Wait(50ms);
    Response(0);
    ASSERT_EQ(Stage(), TStage::Programming);
}

void TCoreRig::ToStartSent()
{
    ToProgramming();
    // The 39th answer still leaves the stage at Programming; the 40th brings Start Application.
    for (int Block = 0; Block < 40; ++Block) {
        Wait(30ms);
        Response(0);
    }
    ASSERT_EQ(Stage(), TStage::StartSent);
}

void TCoreRig::ToConfirming()
{
    ToStartSent();
    Wait(200ms);
    Response(0);
    ASSERT_EQ(Stage(), TStage::Confirming);
}

// The first answer is only remembered and FW ID asked again; the second, being the same, confirms.
// Lines from the wait between them are not returned.
TLines TCoreRig::ApplicationAnswers(const std::string& Text)
{
    TLines Lines = Reply(Text);
    Wait(50ms);
    const TLines Second = Reply(Text);
    Lines.insert(Lines.end(), Second.begin(), Second.end());
    return Lines;
}

void TCoreRig::ToSearchPolling()
{
    ToBootSent();
    Ticks(4);
    ASSERT_EQ(Stage(), TStage::SearchPolling);
}

}  // namespace control::test
