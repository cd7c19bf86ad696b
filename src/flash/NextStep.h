// What to try next after an upgrade that the device ended (a refusal, no
// answer, the device lost): the words that follow the failure in
// corlith-flash's end line, as the open failures say what to do.
#pragma once

#include <string>

#include "control/UpgradeCore.h"

namespace flash {

// The next step for a failed upgrade, from the core's reason and where it
// last knew the device ("check the device's power and its cable, then run
// the upgrade again", "run the upgrade again: the device stays in its boot
// loader and the next run finds it there").
std::string NextStep(const control::TUpgradeView& View);

}  // namespace flash
