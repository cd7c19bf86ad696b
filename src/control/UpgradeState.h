// The upgrade state: every variable that the main window, the pacing thread,
// the link routines and the image routines share, with its width and its
// value at load. The program holds one instance (owned by the main window);
// a test gets a fresh one with a fresh window.
//
// Threads: the main thread and the pacing thread. The atomics are the
// variables both threads write or read; the link buffers in TLinkState are
// guarded by TLink::Lock. ReplyText is the main thread's alone; ResendCount
// the pacing thread's alone.
#pragma once

#include <atomic>
#include <chrono>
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
    // overwrites its first characters. Main thread only.
    std::string ReplyText;
    // Ticks to wait before the upgrade command is sent. With UpgradePending,
    // changed only under TLink::Lock: the reply that sets both and the tick
    // that counts down and sends never see each other half done.
    std::atomic<int32_t> UpgradeDelay{0};
    // The upgrade command is due once UpgradeDelay reaches 0.
    std::atomic<bool> UpgradePending{false};
    // A Poll has been answered while earlier requests are still pending:
    // the erase waits until they are answered, or until no answer has come
    // for two ticks (EraseQuietTicks), so that no late answer is taken for
    // the answer to the erase; kLateAnswerBound since EraseWaitSince ends
    // the wait in any case. Written on the main thread, read by the pacing
    // thread.
    std::atomic<bool> EraseWaiting{false};
    std::chrono::steady_clock::time_point EraseWaitSince{};  // main thread only
    int32_t EraseQuietTicks = 0;                             // main thread only
    // The boot loader was found by the search: Polls of an earlier round
    // may still be answered late, so the erase waits for the quiet ticks
    // even when nothing is pending. Main thread only.
    bool EraseAfterQuietOnly = false;
    // Start Application has been answered with status 0: the line must stay
    // quiet for the confirmation window before the success is told, since
    // one answer more would show that an answer was taken for the wrong
    // request on the way. Read by the pacing thread (no Polls meanwhile).
    std::atomic<bool> Confirming{false};
    // The longest a request of this transfer waited for its answer (the
    // Polls aside); it sizes the confirmation window. Main thread only.
    std::chrono::steady_clock::duration LongestTurnaround{};
    // Looking for the device wherever it is. The boot command has had no
    // reply yet: after kBootReplyTicks the tool looks for the boot loader.
    // Written on the main thread, read by the pacing thread.
    std::atomic<bool> BootAwaited{false};
    // Ticks since that boot command; counted by the pacing thread, reset on
    // the main thread.
    std::atomic<int32_t> BootWaitTicks{0};
    // Polls sent since the boot loader last answered anything: after
    // kPollsBeforeCommandMode the tool looks for the application. Written on
    // the main thread, read by the pacing thread.
    std::atomic<int32_t> PollsUnanswered{0};
    // Boot commands left without a reply since START, F8 or the device's
    // last frame; after kSearchRounds the tool stops looking. Main thread.
    int32_t SearchRounds = 0;
    // When the boot command awaited went out, and when the first of the
    // Polls unanswered did. Main thread only.
    std::chrono::steady_clock::time_point BootSentAt{};
    std::chrono::steady_clock::time_point PollSilenceSince{};
    // Ticks counted towards the next Poll (data mode) or resend (command mode).
    std::atomic<int32_t> PaceCount{0};
    // Resends of the upgrade command since the pacing thread last gave up.
    // Pacing thread only.
    int32_t ResendCount = 0;
};

}  // namespace control
