// One schedule run: the upgrade driver and the port shell that the window
// and corlith-flash use (control/UpgradeDriver.h, control/PortShell.h)
// against the device model in virtual time: the shell's port is the model's
// end of the wire at the port's rate, the clock virtual and firing only at
// the driver's wake-up, with the pacing thread's two steps every second (the
// shell's reopen, the core's tick) and the user's keys.
// The promises are checked after every step; the first one broken ends the
// run.
//
// The promises:
//  1. "System Programmed OK" (the box, or the outcome Programmed that
//     corlith-flash reports) only when the device holds the whole image,
//     accepted Start Application and has run its application on it; and
//     only on a reply the application sent in answer to FW ID, read as it
//     was sent (no status frame, stray reply or damaged reply).
//  2. No Erase Flash or Program block is written unless the boot loader now
//     on the line answered a Poll on this line in this round (since the last
//     boot command, line loss, port dialog or reopening: a response heard
//     from it after a Poll of the round); no frame is
//     written at a rate other than its mode's (commands at 4800, requests at
//     38400). No boot command is written while the boot loader as it now
//     is promptly answered the last Poll of this round.
//  3. Every upgrade ends (stage Idle or Stopped): within QuietBound() of
//     virtual time after the device or the user last did anything, and
//     within kScheduleBound after the last key, line event or answer fault.
//  4. Once the faults stop and the tool is at rest, START (F8 when START is
//     greyed) leads to "System Programmed OK".
//  5. When an upgrade has ended and the device is at rest, the port's rate
//     is the rate the device listens at, where the tool heard from the
//     device as it now is (a device that restarted unheard since, or is
//     away, is not judged). A device that said "GOING OFFLINE" and stayed
//     in its application, or whose boot loader went back to it as it was
//     polled, is judged as the application until the tool has looked for
//     it at 4800 (or found it there and heard "GOING OFFLINE" again).
//  6. and 7.: what the tool says and asks is true of the line
//     (TruthPromises.h).
//  8. The tool wakes for every deadline it sets: after every event the
//     wake-up the driver asked of its clock is no later than the core's
//     next deadline (a stale wake-up lets answer bounds and resends drift
//     to the next tick).
//  9. Every response that arrived whole and was read reaches the core as a
//     frame, unless the core gave up the raw buffer meanwhile (before a
//     Poll, an erase, a change of mode), its first byte came before the
//     port was at 38400, or line noise fell into a damaged frame before it
//     (a DLE of noise and the next start pair read as a doubled DLE).
//
// The bounds come from the line and from what the device model was told to
// do, never from the core's own constants: a stretched wait in the core
// shows as a broken promise.
//
// Deterministic: the same schedule gives the same run.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "DeviceModel.h"
#include "Schedule.h"

namespace campaign {

// Promise 3: the longest an upgrade may go on after the device and the user
// last did anything. What a user of the tool is promised, not what the core
// computes: the longest start of a boot loader the model is ever told to
// take, and three looks for the device after it, each a command's round
// trip at 4800 baud, 4 s for the application to answer and three Polls two
// ticks apart; 5 s of slack (75.3 s in all).
TNanos QuietBound();
// The longest start of a boot loader a schedule tells the model to take.
constexpr TNanos kLongestBootStart = 40 * sim::kSecond;
// Promise 3: the longest an upgrade may go on after the last key, line event
// or answer fault, whatever the device keeps saying.
constexpr TNanos kScheduleBound = 300 * sim::kSecond;

const char* PromiseText(int Number);

struct TRunStats {
    int UpgradesStarted = 0;  // START and F8 the core received
    int Programmed = 0;       // upgrades ended with "System Programmed OK"
    int Failed = 0;
    int UserActions[3] = {};  // START, F8, the port dialog, as carried out
    int Moments[2] = {};      // line lost, silent resets
    int FaultsApplied[sim::TAnswerFault::KindCount] = {};
    int BlocksWritten = 0;    // Program blocks the tool wrote
    uint64_t Steps = 0;       // events the core handled
    uint64_t Checks = 0;      // promise checks made
    int Waived = 0;           // waived failures passed over
    // Requests the boot loader received while it still worked on one, where
    // the schedule made that possible (promise 7).
    int QueuedExcused = 0;
    int Chatter = 0;            // the application's status frames and stray replies
    int BackToApplication = 0;  // boot loaders back in the application as polled
    TNanos VirtualTime = 0;
};

struct TRunResult {
    int Promise = 0;   // the promise broken; 0 when all held
    std::string What;  // what happened, in words
    TNanos At = 0;
    TRunStats Stats;
    // What the run reached, so that a kept history can say what it was
    // written for: entries into each stage, and the reasons the upgrades
    // stopped with, in order.
    int StageEntries[static_cast<int>(control::TStage::Stopped) + 1] = {};
    std::vector<std::string> StopReasons;
};

struct TRunOptions {
    std::ostream* Trace = nullptr;  // every event and action, when set
    // Failures (by FailureKey) that are counted and passed over, so that a
    // known one does not hide the others.
    std::vector<std::string> Waived;
};

// How a failure is told apart from another: the promise and the first words
// of what happened (up to the first comma or parenthesis), e.g.
// "2: command 246 written at 38400 baud".
std::string FailureKey(int Promise, const std::string& What);
inline std::string FailureKey(const TRunResult& Result) { return FailureKey(Result.Promise, Result.What); }

TRunResult RunSchedule(const TSchedule& Schedule, const TRunOptions& Options = {});

// The 40,960-byte image of the histories that name none: pseudo-random, the
// same each time.
const std::vector<uint8_t>& CampaignImage();
// The image a schedule writes: pseudo-random from ImageSeed (CampaignImage
// for 0), half of them with a block whose checksum byte is 0x10.
std::vector<uint8_t> ScheduleImage(uint64_t ImageSeed);
// The checksum byte of the Program block of Image's block Block (from 0).
uint8_t ProgramBlockSum(const std::vector<uint8_t>& Image, size_t Block);

}  // namespace campaign
