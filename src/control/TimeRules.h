// Time as the upgrade counts it: the pacing thread's ticks and the clock.
// Every wait of the upgrade that a tick ends is "N ticks and at least T":
// the ticks keep the pace a user sees, and the seconds keep a short tick (a
// test's) from taking a slow answer for none. The waits that only the
// device's speed decides (answer bounds, the quiet window before the erase)
// are plain times, met by a deadline.
#pragma once

#include <chrono>

namespace control {

using TClock = std::chrono::steady_clock;
using TTime = TClock::time_point;
using TDuration = TClock::duration;

using namespace std::chrono_literals;

struct TTickRule {
    int Ticks = 0;
    TDuration AtLeast{};
};

// Counts the ticks and the time since Begin; Over when both have reached
// the rule.
class TTickWait {
public:
    void Begin(TTime Now)
    {
        FSince = Now;
        FTicks = 0;
    }
    void Tick() { ++FTicks; }
    bool Over(const TTickRule& Rule, TTime Now) const { return FTicks >= Rule.Ticks && Now - FSince >= Rule.AtLeast; }
    TTime Since() const { return FSince; }

private:
    TTime FSince{};
    int FTicks = 0;
};

// A boot command without a reply: the device may be in its boot loader (an
// upgrade cut short). An application that takes up to 3 s to answer is
// still heard.
constexpr TTickRule kBootReplyWait{3, 3500ms};
// Polls of one search round before the tool looks for the application
// again, and the least time they span.
constexpr int kSearchPolls = 3;
constexpr TTickRule kSearchPollWait{0, 3s};
// The search for the boot loader (from START, F8, the line's return, Switch
// Status, or the application's own "READY TO UPGRADE" or "GOING OFFLINE")
// ends in the tool's words once this long has passed without a Poll
// answered: a device that answers but never moves on (never goes offline,
// or says "GOING OFFLINE" and stays in its application) is told within it.
constexpr TDuration kSearchBound = 45s;
// The Polls after "GOING OFFLINE" (or the give-up on the upgrade command), on
// every second tick: a boot loader may take many seconds to start, and they
// go on until the search ends. After this long without an answer a boot
// command looks for the application at 4800 (a device that reset to it, or
// said "GOING OFFLINE" and stayed); unanswered within kBootReplyWait, the
// Polls take up again. A boot loader that starts while the tool listens at
// 4800 is found by the first Poll after it: one that ignores its first 15
// Polls is found whatever the phase of the ticks.
constexpr TTickRule kPatientPollWait{14, 14s};
// Boot commands at 4800 baud that one START or F8 may send, each followed by
// a look for the boot loader; then the upgrade stops and says so.
constexpr int kSearchRounds = 3;

// After a Poll is answered while earlier Polls are pending, the erase waits
// until they are answered or until the line has been quiet for twice the
// Poll's turnaround, within these bounds.
constexpr TDuration kEraseQuietMin = 150ms;
constexpr TDuration kEraseQuietMax = 1s;

// After Start Application is answered with status 0: the FW ID command
// every kFwIdResend, kFwIdSends times in all, covers the application's
// start; then a Poll every kConfirmPollWait, kConfirmPolls times, asks
// whether the boot loader kept the device. The two turns are made
// kConfirmRounds times: the boot loader is believed when two Polls are
// answered in the last turn (late answers of the transfer do not outlast
// the first), the application whenever it answers.
constexpr TDuration kFwIdResend = 500ms;
constexpr int kFwIdSends = 10;
constexpr TDuration kConfirmPollWait = 1s;
constexpr int kConfirmPolls = 3;
constexpr int kConfirmRounds = 3;

// A line lost during an upgrade: after this long without it the upgrade
// stops.
constexpr TDuration kLineDownBound = 30s;

}  // namespace control
