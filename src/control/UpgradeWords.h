// The upgrade in words for the front ends: where the device is and what the
// upgrade is doing, from the core's view. The window's panels, corlith-flash's
// display, its records and its end lines all say it this way.
#pragma once

#include <optional>
#include <string>

#include "control/UpgradeCore.h"

namespace control {

// What a front end knows beside the view: whether an upgrade was begun,
// whether Program blocks went out in it (the flash may be erased since), and
// what the line showed of the requests written: the words claim a request
// once its frame has gone out, and a result only once it has been answered.
struct TUpgradeSeen {
    bool Started = false;
    bool Programming = false;
    bool EraseWritten = false;  // an Erase Flash went out in this upgrade
    int LastRequest = -1;       // the type of the last data-mode request written
    int LastBlock = 0;          // the last Program block (1..40) written since the last Erase Flash; 0 none
    // The stage in which the line was lost, while the upgrade has not moved
    // on since (waiting for the line, or stopped for its loss): the device
    // is not known since, only where it was last heard.
    std::optional<TStage> LostIn;
    // Start Application was answered OK in this upgrade (confirming began).
    bool StartAnswered = false;
    // The FW ID reply of a firmware that was not the one expected, as shown;
    // empty when none was expected or it was.
    std::string OtherFirmware;
};

// Where the device is ("in its boot loader, 11 of 40 blocks written"), built
// on DeviceStateText.
std::string DeviceWords(const TUpgradeView& View, const TUpgradeSeen& Seen);

// What the upgrade is doing while it runs ("Programming block 17 of 40").
std::string StageWords(const TUpgradeView& View, const TUpgradeSeen& Seen);

// An upgrade cut short by the user: what became of the firmware.
std::string InterruptedWords(const TUpgradeView& View, const TUpgradeSeen& Seen);

// The Program block written and not yet answered (1..40), or 0: while the
// upgrade runs, and after a stop for the line's loss.
int BlockInFlight(const TUpgradeView& View, const TUpgradeSeen& Seen);

// The blocks of the image when the view does not say (before START).
int AllBlocks(const TUpgradeView& View);

}  // namespace control
