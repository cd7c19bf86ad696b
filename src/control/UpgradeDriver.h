// TUpgradeDriver: the one shell around the upgrade core. It owns the core,
// hands it the events (keys, ticks, deadlines, frames cut from the line, the
// line lost and back) with their time and stream position, and carries the
// actions out: frames and rates to the line, the receive buffer emptied,
// texts, progress, START and boxes to the front end. Its line is the port
// shell (PortShell.h), which owns the port's life. The window and
// corlith-flash (over a serial port and the real clock), the fault campaign
// and the core's tests (over a simulated port and a virtual clock) all drive
// the upgrade through both, so they run the same shell.
//
// The driver decides nothing: every event goes to the core, which ignores
// what does not apply (a line back while no upgrade waits for it). It holds
// no copy of the core's state.
//
// Thread-safety: none. One thread drives it (the main thread in the
// programs); it takes the link lock for the link buffers and around every
// line operation. A front end may hand it an event while it carries out the
// actions of another (a box's own event loop delivers received bytes): the
// core has finished the first move by then.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "control/Panels.h"
#include "control/UpgradeCore.h"
#include "link/Link.h"
#include "link/ReadLink.h"

namespace control {

enum class TFrameKind : uint8_t { Command, Request, Block };

// A frame on its way out: its kind, the command or request code (for a block
// the image position), and its wire bytes.
struct TFrameOut {
    TFrameKind Kind = TFrameKind::Command;
    int32_t Code = 0;
    const uint8_t* Bytes = nullptr;
    int32_t Size = 0;
};

// The line as the driver sees it. Every operation raises (any exception) when
// the line has failed; the driver then tells the front end and the core.
// Called with the link lock held.
class TUpgradeLine : public devlink::TByteSource {
public:
    // Writes a whole frame at the line's present rate.
    virtual void Write(const TFrameOut& Frame) = 0;
    // 0 command mode (4800 baud), 1 data mode (38400 baud).
    virtual void SetMode(int Mode) = 0;
    // An operation failed: the driver is about to tell the core that the
    // line is lost, so the line's owner does not tell it again.
    virtual void Lost() {}
};

// Time as the driver reads it, and the wake-up it asks for.
class TUpgradeClock {
public:
    virtual ~TUpgradeClock() = default;
    virtual TTime Now() = 0;
    // The driver wants Deadline() called at At (none: no wake-up).
    virtual void WakeAt(std::optional<TTime> At) = 0;
};

// What the front end shows, and what it hears of the upgrade.
class TUpgradeFront {
public:
    virtual ~TUpgradeFront() = default;
    // A ShowText, Progress, EnableStart or Box action.
    virtual void Show(const TAction& Action) = 0;
    // A line operation failed with Message; the line is lost until the
    // front end reopens it (then LineBack).
    virtual void LineFailed(const std::string& Message) = 0;
    // The core's view changed.
    virtual void ViewChanged(const TUpgradeView&) {}
    // Around every event: before the core sees it, and after its actions.
    virtual void Before(const TEvent&) {}
    virtual void After(const TEvent&) {}
    // Every action once carried out (a trace).
    virtual void Carried(const TAction&) {}
};

class TUpgradeDriver {
public:
    // All outlive the driver. Link.State is State.
    TUpgradeDriver(TUpgradeState& State, devlink::TLink& Link, TUpgradeLine& Line, TUpgradeClock& Clock,
                   TUpgradeFront& Front);

    // START, F8, SendProgram, Switch Status. A line failure on the way is
    // raised again after it has been handled, for the key's error box.
    void Key(TEventKind Kind);
    void Tick() { Feed(TEventKind::Tick); }
    // The clock reached the moment of WakeAt.
    void Deadline() { Feed(TEventKind::Deadline); }
    // Bytes have arrived: they are read from the line and cut into frames,
    // and each frame goes to the core. A burst of noise that never ends is
    // cut after kMaxFramesPerReceive frames; the next arrival resumes.
    void Receive();
    // The port is closed for the Serial Port dialog.
    void PortDialog() { Feed(TEventKind::PortDialog); }
    // The line has gone (found by the front end) or is open again.
    void LineLost() { Feed(TEventKind::LineLost); }
    void LineBack() { Feed(TEventKind::LineBack); }

    const TUpgradeCore& Core() const { return FCore; }

    static constexpr int kMaxFramesPerReceive = 4096;

private:
    // Hands one event to the core and carries out its actions; a line that
    // fails on the way stops them, and the core hears that it is lost.
    void Feed(TEventKind Kind);
    // One action; false when the line failed (Failure holds why).
    bool Carry(const TAction& Action, std::exception_ptr& Failure);
    void WriteFrame(const TAction& Action);
    // A line operation failed: the front end hears why, the core that the
    // line is gone.
    void Failed(std::exception_ptr Failure);
    int64_t StreamPos();

    TUpgradeState& S;
    devlink::TLink& FLink;
    TUpgradeLine& FLine;
    TUpgradeClock& FClock;
    TUpgradeFront& FFront;
    TUpgradeCore FCore;
    // The last line failure, for Key to raise again.
    std::exception_ptr FLastFailure;
};

}  // namespace control
