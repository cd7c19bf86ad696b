// corlith-flash's run: one main window per port on the console toolkit
// layer, each with its own port and pacing thread, all started at once as
// START starts them; the display, the records and the exit status.
#pragma once

#include <cstdio>

#include "flash/FirmwareFile.h"
#include "flash/FlashOptions.h"

namespace flash {

constexpr int kExitProgrammed = 0;   // every port ended in "System Programmed OK"
constexpr int kExitFailed = 1;       // at least one did not
constexpr int kExitUsage = 2;        // a command line, image or log that cannot be used
constexpr int kExitInterrupted = 130;

struct TFlashIo {
    std::FILE* Out;  // the display and the summary; with --json the records instead
    std::FILE* Err;  // messages; with --json the display and the summary
    bool Live;       // the display's stream redraws lines in place
};

// Runs every upgrade of Options with Firmware and returns the exit status.
// Runs the toolkit's loop on the calling thread, which becomes its main
// thread. Ctrl+C is caught for the run's duration.
int RunFlash(const TFlashOptions& Options, const TFirmware& Firmware, const TFlashIo& Io);

}  // namespace flash
