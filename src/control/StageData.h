// What a stage counts, kept with the stage: the core holds one of these at a
// time, the one its stage uses, and a move that enters a stage makes its
// counters afresh. What spans several stages is named apart: the search (from
// START, F8 or the line's return until a Poll is answered) and what the core
// last heard from the device.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "control/TimeRules.h"

namespace control {

enum class TStage : uint8_t;

// BootSent: the wait for the application's reply to the boot command.
struct TBootData {
    TTickWait Wait;
    uint32_t RepliesAtSend = 0;  // reply frames (even garbled) heard before the boot command
};

// Polling and SearchPolling: the Polls of this round.
struct TPollData {
    TTickWait Wait;
    int Sent = 0;
    TTime LastSent{};
};

// EraseDue: the Polls it came from, taken up again when the quiet window
// passes without the pending answers.
struct TEraseDueData {
    TStage From;
    TPollData Polls;
};

// Confirming and ConfirmPolling: the turns of asking the application (FW ID)
// and the boot loader (Polls) after Start Application.
struct TConfirmData {
    int Turn = 0;     // turns begun, the current one included
    int Sends = 0;    // FW ID commands (Confirming) or Polls (ConfirmPolling) of this turn
    int Answers = 0;  // Polls answered in this ConfirmPolling
    // Both Polls of an earlier turn answered: no late answer of the
    // transfer's outlasts the first, so the boot loader was there; cleared
    // when the application answers FW ID after it (heard last at 4800).
    bool LoaderAnsweredTwice = false;
    // The text of this turn's last answer to FW ID: success waits for the
    // next answer to say the same.
    std::optional<std::string> FwIdAnswer;
};

// LineDown: where the line was lost.
struct TLineDownData {
    TStage Before;
};

using TStageData = std::variant<std::monostate, TBootData, TPollData, TEraseDueData, TConfirmData, TLineDownData>;

// The search for the boot loader, across BootSent, UpgradeDue, UpgradeSent,
// Polling and SearchPolling: when it began (its bound runs from there), the
// boot commands it sent and what it heard.
struct TSearch {
    std::optional<TTime> Began;
    int BootCommands = 0;
    bool SaidOffline = false;  // "GOING OFFLINE" heard in this search
    // The patient Polls (after "GOING OFFLINE" or the give-up) have looked
    // for the application at 4800: a boot command unanswered goes back to them.
    bool LookedFromPatientPolls = false;
};

// What the core last heard from the device, and so the rate it listens at.
enum class THeard : uint8_t {
    Nothing,
    Application,   // a reply, even a garbled one: 4800
    GoingOffline,  // "GOING OFFLINE": the boot loader comes at 38400
    BootLoader,    // a good response: 38400
};

}  // namespace control
