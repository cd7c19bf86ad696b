// Ends that fit a user's patience: a device that keeps answering but never
// moves on, or nothing at all, is told in the tool's own words within
// kSearchBound of START; a boot loader that is merely slow to start is still
// found. Virtual time; the device plays its part through the rig.
#include <algorithm>
#include <ostream>

#include "CoreRig.h"

namespace control::test {
namespace {

struct TDevice {
    bool AnswersBoot = true;   // "READY TO UPGRADE" to every boot command in its application
    bool SaysOffline = false;  // "GOING OFFLINE" to the upgrade command
    int PollsIgnored = -1;     // the boot loader ignores this many Polls; < 0: none comes
    int PollsAnswered = 1000;  // then answers this many, and falls silent
    int ResetsAfterOffline = 0;  // the first this many "GOING OFFLINE"s end back in the application
};

struct TPatienceRow {
    const char* Name;
    TDevice Device;
    TDuration FirstTick;  // after START: where START falls between two ticks
    TStage End;           // Stopped, or EraseSent for a boot loader found
    const char* Reason;
    int Mode = -1;        // the line's mode at the end (0 4800, 1 38400); -1 not checked
};

void PrintTo(const TPatienceRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

// What the device has done so far.
struct TPlayed {
    int Polls = 0;     // Polls its boot loader heard
    int Offlines = 0;  // "GOING OFFLINE"s it said
};

// Plays the device to every line the tool wrote since Seen.
void Answer(TCoreRig& R, const TDevice& D, size_t& Seen, TPlayed& P)
{
    while (Seen < R.All.size()) {
        const std::string Line = R.All[Seen++];
        // Its boot loader runs once it said "GOING OFFLINE" for good.
        const bool InBootLoader = D.PollsIgnored >= 0 && P.Offlines > D.ResetsAfterOffline;
        if (Line == "cmd 246" && D.AnswersBoot && !InBootLoader && R.S.ProgrammerStatus == 0) {
            R.Wait(50ms);
            R.Reply("READY TO UPGRADE");
        } else if (Line == "cmd 105" && D.SaysOffline && !InBootLoader && R.S.ProgrammerStatus == 0) {
            R.Wait(50ms);
            R.Reply("GOING OFFLINE");
            ++P.Offlines;
        } else if (Line == "req 1" && InBootLoader && R.S.ProgrammerStatus == 1 && ++P.Polls > D.PollsIgnored &&
                   P.Polls <= D.PollsIgnored + D.PollsAnswered) {
            R.Wait(5ms);
            R.Response(0);
        }
    }
}

class CorePatience : public ::testing::TestWithParam<TPatienceRow> {};

TEST_P(CorePatience, EndsWithinTheSearchBound)
{
    const TPatienceRow& Row = GetParam();
    TCoreRig R;
    const TTime Start = R.Now;
    R.Feed(TEventKind::Start);
    size_t Seen = 0;
    TPlayed Played;
    TTime NextTick = Start + Row.FirstTick;
    TTime EndedAt{};
    auto Ended = [&] { return R.Stage() == TStage::Stopped || R.Stage() == TStage::EraseSent; };
    while (R.Now - Start < 120s) {
        Answer(R, Row.Device, Seen, Played);
        if (Ended())
            break;
        if (const auto D = R.Core.NextDeadline(); D && *D <= NextTick)
            R.Wait(*D - R.Now);
        else {
            R.Wait(NextTick - R.Now);
            R.Tick();
            NextTick += 1s;
        }
        if (Ended())
            break;
    }
    if (Ended())
        EndedAt = R.Now;
    ASSERT_NE(EndedAt, TTime{}) << "no end within 120 s";
    EXPECT_EQ(R.Stage(), Row.End) << StageName(R.Stage());
    EXPECT_LE(EndedAt - Start, kSearchBound);
    EXPECT_EQ(R.Core.View().Reason, Row.Reason);
    if (Row.Mode >= 0)
        EXPECT_EQ(R.S.ProgrammerStatus, Row.Mode);
    // A stop leaves the line where the device was last heard (4800 when it
    // was not).
    if (R.Stage() == TStage::Stopped)
        EXPECT_EQ(R.S.ProgrammerStatus, std::max(R.Core.HeardMode(), 0));
}

constexpr TDevice NeverOffline{true, false, -1};
constexpr TDevice StaysInApplication{true, true, -1};
constexpr TDevice Silent{false, false, -1};
constexpr TDevice SlowBootLoader15{true, true, 15};
constexpr TDevice SlowBootLoader16{true, true, 16};
constexpr TDevice AnswersOnePollLate{true, true, 15, 1};
// Says "GOING OFFLINE", resets back to its application; the next time its
// boot loader comes and answers.
constexpr TDevice ResetsOnceAfterOffline{true, true, 0, 1000, 1};

const char* const kNotOffline = "The device did not go offline";
const char* const kStayed = "The device said GOING OFFLINE but its boot loader did not answer";

const TPatienceRow Rows[] = {
    {"NeverOfflineTickJustAfterStart", NeverOffline, 100ms, TStage::Stopped, kNotOffline, 0},
    {"NeverOfflineTickMidway", NeverOffline, 500ms, TStage::Stopped, kNotOffline, 0},
    {"NeverOfflineTickJustBefore", NeverOffline, 1s, TStage::Stopped, kNotOffline, 0},
    // Says "GOING OFFLINE" and stays: found at 4800 by the looks between the
    // Polls, asked again, and told within the bound.
    {"StaysInApplicationTickJustAfterStart", StaysInApplication, 100ms, TStage::Stopped, kStayed},
    {"StaysInApplicationTickMidway", StaysInApplication, 500ms, TStage::Stopped, kStayed},
    {"StaysInApplicationTickJustBefore", StaysInApplication, 1s, TStage::Stopped, kStayed},
    // Back in its application after "GOING OFFLINE": found at 4800, and the
    // upgrade goes on.
    {"ResetsAfterOfflineTickJustAfterStart", ResetsOnceAfterOffline, 100ms, TStage::EraseSent, ""},
    {"ResetsAfterOfflineTickMidway", ResetsOnceAfterOffline, 500ms, TStage::EraseSent, ""},
    {"ResetsAfterOfflineTickJustBefore", ResetsOnceAfterOffline, 1s, TStage::EraseSent, ""},
    {"NothingAnswers", Silent, 500ms, TStage::Stopped, "No answer from the device", 0},
    // A boot loader slow to start: 15 Polls ignored (with two looks at 4800
    // between them) are waited out however the ticks fall; 16 unless START
    // came just after a tick.
    {"SlowBootLoader15TickJustAfterStart", SlowBootLoader15, 100ms, TStage::EraseSent, ""},
    {"SlowBootLoader15TickJustBefore", SlowBootLoader15, 1s, TStage::EraseSent, ""},
    {"SlowBootLoader16TickMidway", SlowBootLoader16, 500ms, TStage::EraseSent, ""},
    // One late Poll answered with earlier ones pending, then silence: the
    // fresh Poll behind the quiet window does not stretch the search.
    {"OnePollAnsweredLateThenSilence", AnswersOnePollLate, 500ms, TStage::Stopped, "No answer from the device"},
};

INSTANTIATE_TEST_SUITE_P(Table, CorePatience, ::testing::ValuesIn(Rows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace control::test
