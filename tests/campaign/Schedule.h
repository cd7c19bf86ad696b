// One schedule of the fault campaign: what the device does wrong and what the
// user does, until the faults stop. A seed makes a schedule (Generate); a
// schedule has a text form that Parse reads back, so that a shrunk history
// can be replayed and kept as a test case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ModelLine.h"
#include "control/UpgradeCore.h"

namespace campaign {

using sim::TNanos;

enum class TItemKind : uint8_t {
    // The user, at a moment.
    Start,         // START
    BootSequence,  // F8
    PortDialog,    // the Serial Port dialog, open for Param ms
    // The device, at a moment.
    LineLoss,  // the line lost, back after Param ms; Mode 1: back in its boot loader
    Reset,     // a restart the line does not notice; Mode 1: into its boot loader
    // The device's answers: a fault on answer number Ordinal (from 0).
    Lose,
    Garble,     // Param picks the byte and the change
    Duplicate,  // a copy Param ms later (0: in the same write)
    Delay,      // Param ms late
    Status,     // status Param
    Stray,      // a frame that answers nothing, Param ms after
    Echo,       // an old reply with a bad checksum at 4800, Param ms after
    Noise,      // line noise Param % 4096 ms after (Param / 4096 picks the bytes)
    // The device until the faults stop.
    StartsInBootLoader,  // Param 1: its flash erased (an upgrade cut off)
    NeverAnswers,
    // Param 1: says "GOING OFFLINE" and stays; 2: silent; 3: goes offline,
    // then back to its application as it is polled; 4: says "GOING OFFLINE"
    // and stays, and is to be found at 4800
    NeverOffline,
    BootStart,     // its boot loader starts in Param ms, deaf meanwhile
    AppStart,      // its application starts in Param ms after Start Application
    CheckTime,     // its check before Start Application's answer takes Param ms
    // The application sends status frames and stray replies on its own, one
    // every Param ms on average (not a fault: it goes on once they stop).
    Chatter,
    Count
};

const char* ItemName(TItemKind Kind);
bool IsMoment(TItemKind Kind);
bool IsAnswerFault(TItemKind Kind);
bool IsUserAction(TItemKind Kind);

struct TItem {
    TItemKind Kind = TItemKind::Start;
    // Moments: At after the Nth entry into Stage (Nth from 1), or At from
    // the start of the run when Nth is 0.
    TNanos At = 0;
    control::TStage Stage = control::TStage::Idle;
    uint16_t Nth = 0;
    uint32_t Ordinal = 0;  // answer faults
    int32_t Param = 0;
    int32_t Mode = 0;      // LineLoss, Reset
};

struct TSchedule {
    uint64_t Seed = 0;
    TNanos FaultsEnd = 0;  // the faults stop; then START, once the tool is at rest
    TNanos TickPhase = 0;  // the first tick of the pacing thread
    // How long after a write of the device has arrived the tool reads its
    // port: a busy event thread reads late, and a copy sent right behind an
    // answer is then read in the same read as the answer.
    TNanos ReadLatency = 0;
    // The image written: made from this seed (0: the fixed CampaignImage).
    uint64_t ImageSeed = 0;
    std::vector<TItem> Items;
};

// Kinds of device behaviour Generate may give a schedule beside the rest,
// each on its own switch.
struct TScheduleKinds {
    // The application's status frames and stray replies (Chatter).
    bool Chatter = false;
    // A device that says "GOING OFFLINE" and stays in its application, to
    // be found at 4800 (NeverOffline 4).
    bool StaysAfterOffline = false;
    // A boot loader that goes back to its application as it is polled
    // (NeverOffline 3).
    bool BackWhenPolled = false;
};
// What Generate gives when not told (corlith-campaign --with switches the
// rest on): the device that stays after "GOING OFFLINE"; not yet the
// chatter (two stray replies of the same text still confirm) nor the boot
// loader going back as it is polled (the search may end in Polls after it
// went back).
constexpr TScheduleKinds kDefaultKinds{false, true, false};

TSchedule Generate(uint64_t Seed, const TScheduleKinds& Kinds = kDefaultKinds);

// A schedule read from arbitrary bytes (the fuzz target's input): three bytes
// of header, then seven bytes an item. Every input makes a valid schedule.
TSchedule FromBytes(const uint8_t* Data, size_t Size);

// "seed=… faults-end=…us tick=…us; Kind key=value …; …"
std::string ToText(const TSchedule& Schedule);
std::string ToText(const TItem& Item);
// Reads ToText's form; false with Error set when it cannot.
bool Parse(const std::string& Text, TSchedule& Schedule, std::string& Error);

// The campaign's random numbers: splitmix64, the same on every platform.
class TRng {
public:
    explicit TRng(uint64_t Seed) : FState(Seed) {}
    uint64_t Next();
    // Uniform in [Lo, Hi].
    int64_t Range(int64_t Lo, int64_t Hi);
    bool Chance(int Percent) { return Range(0, 99) < Percent; }

private:
    uint64_t FState;
};

}  // namespace campaign
