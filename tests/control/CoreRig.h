// The upgrade core in virtual time, through the driver that the window and
// corlith-flash use, with the simulated device's frame builders on the far
// side of the tool's own de-framer: bytes go in as they would arrive, frames
// come out as the driver cuts them. Actions are kept as short readable lines ("cmd 246", "req 1", "text 1 Poll", "reply 1
// READY TO UPGRADE ..." for the device's reply buffer, ...).
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SimWire.h"
#include "control/PortShell.h"
#include "control/UpgradeDriver.h"

namespace control::test {

using namespace std::chrono_literals;
using TLines = std::vector<std::string>;

// One turn of asking the application (FW ID) and one of asking the boot
// loader (Polls) after Start Application.
constexpr TDuration AppAsked = kFwIdResend * kFwIdSends;
constexpr TDuration LoaderAsked = kConfirmPollWait * kConfirmPolls;

std::string Line(const TAction& A);
TLines Lines(const TActions& Actions);

// Virtual time: the rig's Now, and the one wake-up the driver asked for, as
// a one-shot timer holds it: a deadline fires only then.
class TRigClock : public TUpgradeClock {
public:
    explicit TRigClock(const TTime& At) : FAt(At) {}
    TTime Now() override { return FAt; }
    void WakeAt(std::optional<TTime> At) override { Wake = At; }

    std::optional<TTime> Wake;

private:
    const TTime& FAt;
};

// The rig is the port under the port shell (bytes delivered wait on it) and
// the driver's front end; every action carried out is remembered as a line.
class TCoreRig : public TShellPort, public TUpgradeFront {
public:
    TCoreRig() { Shell.Drive(Driver); }

    TUpgradeState S;
    image::TImageState Image;
    devlink::TLink Link{S, Image};
    TTime Now = TTime{} + 1000s;
    TRigClock Clock{Now};
    TPortShell Shell{*this, *this};
    TUpgradeDriver Driver{S, Link, Shell, Clock, *this};
    const TUpgradeCore& Core = Driver.Core();

    // One event now; the actions are carried out as far as the raw receive
    // buffer goes, and remembered.
    TLines Feed(TEventKind Kind);
    // Bytes from the device; every frame they complete is handed over.
    TLines Deliver(const sim::TBytes& Bytes);
    TLines Reply(const std::string& Text) { return Deliver(sim::BuildReply(Text)); }
    TLines Response(uint8_t Status) { return Deliver(sim::BuildResponse(Status)); }
    TLines Garbled() { return Deliver(sim::BuildReply("READY TO UPGRADE", true)); }
    // The application answers FW ID, asked again, the same: the confirmation.
    TLines ApplicationAnswers(const std::string& Text = "FW 2.07");
    // Time passes; the wake-up the driver asked for, if it falls inside,
    // comes first.
    TLines Wait(TDuration Time);
    TLines Tick() { return Feed(TEventKind::Tick); }
    // Ticks one second apart, each after the port shell's reopen step, as
    // the pacing thread runs them.
    TLines Ticks(int Count);
    TLines Deadline();

    TStage Stage() const { return Core.Stage(); }

    // The normal road, to the stage asked for.
    void ToBootSent();
    void ToUpgradeDue();
    void ToUpgradeSent();
    void ToPolling();
    void ToPollSent();
    void ToEraseSent();
    void ToProgramming();  // block 0 on its way
    void ToStartSent();
    void ToConfirming();
    void ToSearchPolling();

    // Every action since the rig was made.
    TLines All;

    // The port under the shell, and the driver's front end.
    void Open() override;
    void Close() override { PortOpen = false; }
    bool Connected() override { return PortOpen; }
    int Number() override { return 3; }
    bool Stopped(std::string& Why) override;
    void SetRate(int Baud) override { Rate = Baud; }
    int32_t Waiting() override { return PortOpen ? static_cast<int32_t>(FWaiting.size() - FRead) : 0; }
    int32_t Read(uint8_t* Into, int32_t Max) override;
    void Write(const TFrameOut& Frame) override;
    void Show(const TAction& A) override;
    void LineFailed(const std::string& Message) override { Failures.push_back(Message); }
    void Before(const TEvent& E) override;
    void Carried(const TAction& A) override;

    // Every write and read fails while set, as on a port that has gone.
    bool LineBroken = false;
    // The port will not open while set.
    bool OpenRefused = false;
    // The open port reports nothing any more (its event thread ended).
    bool StoppedReporting = false;
    bool PortOpen = true;
    int Rate = 0;
    // The line failures the driver told the front end of.
    TLines Failures;
    // The frames the line took, as "cmd 246", "req 1", "block 0".
    TLines Written;
    // What the core heard of the port: "lost", "back", "dialog".
    TLines PortEvents;
    // The port panel's texts, in order.
    TLines PortPanel;

private:
    sim::TBytes FWaiting;  // delivered, not yet read by the driver
    size_t FRead = 0;
    TLines FMove;          // the actions since the last Feed or Deliver began
};

}  // namespace control::test
