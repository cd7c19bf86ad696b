// The upgrade in words for the front ends: where the device is and what the
// upgrade is doing, from the core's view. The window's panels, corlith-flash's
// display, its records and its end lines all say it this way.
#pragma once

#include <string>

#include "control/UpgradeCore.h"

namespace control {

// What a front end knows beside the view: whether an upgrade was begun, and
// whether Program blocks went out in it (the flash may be erased since).
struct TUpgradeSeen {
    bool Started = false;
    bool Programming = false;
};

// Where the device is ("in its boot loader, 11 of 40 blocks written"), built
// on DeviceStateText.
std::string DeviceWords(const TUpgradeView& View, TUpgradeSeen Seen);

// What the upgrade is doing while it runs ("Programming block 17 of 40").
std::string StageWords(const TUpgradeView& View, TUpgradeSeen Seen);

// An upgrade cut short by the user: what became of the firmware.
std::string InterruptedWords(const TUpgradeView& View, TUpgradeSeen Seen);

// The blocks of the image when the view does not say (before START).
int AllBlocks(const TUpgradeView& View);

}  // namespace control
