// The upgrade state: the variables that the upgrade core, the link routines
// and the image routines share, with their widths and their values at load.
// The program holds one instance (owned by the main window); a test gets a
// fresh one with a fresh window.
//
// Threads: the upgrade core writes these on the one thread that feeds it
// (the main thread). The link buffers in TLinkState are guarded by
// TLink::Lock; the atomics are those that the port's event thread or the
// pacing thread may read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "link/LinkState.h"

namespace control {

constexpr int ReplyTextLength = 40;

struct TUpgradeState : devlink::TLinkState {
    // The 20 ms test tick sends the FW ID command while set.
    std::atomic<bool> TestMode{false};
    // A Poll response has arrived since the last boot command.
    std::atomic<bool> PollAnswered{false};
    // Exactly 40 single-byte characters once Init has run; each text reply
    // overwrites its first characters.
    std::string ReplyText = std::string(ReplyTextLength, ' ');
    // Ticks to wait before the upgrade command is sent.
    int32_t UpgradeDelay = 0;
    // The upgrade command is due once UpgradeDelay reaches 0.
    bool UpgradePending = false;
    // Ticks counted towards the next Poll (data mode) or resend (command mode).
    int32_t PaceCount = 0;
    // Resends of the upgrade command since the last give-up on it.
    int32_t ResendCount = 0;
};

}  // namespace control
