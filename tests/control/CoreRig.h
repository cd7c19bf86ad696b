// The upgrade core in virtual time, with the simulated device's frame
// builders on the far side of the tool's own de-framer: bytes go in as they
// would arrive, frames come out as the window's Rx hands them over. Actions
// are kept as short readable lines ("cmd 246", "req 1", "text 1 Poll", "reply 1
// READY TO UPGRADE ..." for the device's reply buffer, ...).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimWire.h"
#include "control/UpgradeCore.h"

namespace control::test {

using namespace std::chrono_literals;
using TLines = std::vector<std::string>;

// One turn of asking the application (FW ID) and one of asking the boot
// loader (Polls) after Start Application.
constexpr TDuration AppAsked = kFwIdResend * kFwIdSends;
constexpr TDuration LoaderAsked = kConfirmPollWait * kConfirmPolls;

std::string Line(const TAction& A);
TLines Lines(const TActions& Actions);

class TCoreRig {
public:
    TUpgradeState S;
    TUpgradeCore Core{S};
    TTime Now = TTime{} + 1000s;

    // One event now; the actions are carried out as far as the raw receive
    // buffer goes, and remembered.
    TLines Feed(TEventKind Kind);
    // Bytes from the device; every frame they complete is handed over.
    TLines Deliver(const sim::TBytes& Bytes);
    TLines Reply(const std::string& Text) { return Deliver(sim::BuildReply(Text)); }
    TLines Response(uint8_t Status) { return Deliver(sim::BuildResponse(Status)); }
    TLines Garbled() { return Deliver(sim::BuildReply("READY TO UPGRADE", true)); }
    // Time passes; the deadline, if it falls inside, comes first.
    TLines Wait(TDuration Time);
    TLines Tick() { return Feed(TEventKind::Tick); }
    // Ticks one second apart.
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

private:
    void Carry(const TActions& Actions);
};

}  // namespace control::test
