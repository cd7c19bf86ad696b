// Ends that fit a user's patience: a device that keeps answering but never
// moves on, or nothing at all, is told in the tool's own words within
// kSearchBound of START; a boot loader that is merely slow to start is still
// found. Virtual time; the device plays its part through the rig.
#include <ostream>

#include "CoreRig.h"

namespace control::test {
namespace {

struct TDevice {
    bool AnswersBoot = true;   // "READY TO UPGRADE" to every boot command
    bool SaysOffline = false;  // "GOING OFFLINE" to the upgrade command
    int PollsIgnored = -1;     // the boot loader ignores this many Polls; < 0: none comes
    int PollsAnswered = 1000;  // then answers this many, and falls silent
};

struct TPatienceRow {
    const char* Name;
    TDevice Device;
    TDuration FirstTick;  // after START: where START falls between two ticks
    TStage End;           // Stopped, or EraseSent for a boot loader found
    const char* Reason;
};

void PrintTo(const TPatienceRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

// Plays the device to every line the tool wrote since Seen.
void Answer(TCoreRig& R, const TDevice& D, size_t& Seen, int& Polls)
{
    while (Seen < R.All.size()) {
        const std::string Line = R.All[Seen++];
        if (Line == "cmd 246" && D.AnswersBoot && R.S.ProgrammerStatus == 0) {
            R.Wait(50ms);
            R.Reply("READY TO UPGRADE");
        } else if (Line == "cmd 105" && D.SaysOffline) {
            R.Wait(50ms);
            R.Reply("GOING OFFLINE");
        } else if (Line == "req 1" && D.PollsIgnored >= 0 && ++Polls > D.PollsIgnored &&
                   Polls <= D.PollsIgnored + D.PollsAnswered) {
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
    int Polls = 0;
    TTime NextTick = Start + Row.FirstTick;
    TTime EndedAt{};
    auto Ended = [&] { return R.Stage() == TStage::Stopped || R.Stage() == TStage::EraseSent; };
    while (R.Now - Start < 120s) {
        Answer(R, Row.Device, Seen, Polls);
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
}

constexpr TDevice NeverOffline{true, false, -1};
constexpr TDevice StaysInApplication{true, true, -1};
constexpr TDevice Silent{false, false, -1};
constexpr TDevice SlowBootLoader19{true, true, 19};
constexpr TDevice SlowBootLoader20{true, true, 20};
constexpr TDevice AnswersOnePollLate{true, true, 19, 1};

const char* const kNotOffline = "The device did not go offline";
const char* const kStayed = "The device said GOING OFFLINE but its boot loader did not answer";

const TPatienceRow Rows[] = {
    {"NeverOfflineTickJustAfterStart", NeverOffline, 100ms, TStage::Stopped, kNotOffline},
    {"NeverOfflineTickMidway", NeverOffline, 500ms, TStage::Stopped, kNotOffline},
    {"NeverOfflineTickJustBefore", NeverOffline, 1s, TStage::Stopped, kNotOffline},
    {"StaysInApplicationTickJustAfterStart", StaysInApplication, 100ms, TStage::Stopped, kStayed},
    {"StaysInApplicationTickMidway", StaysInApplication, 500ms, TStage::Stopped, kStayed},
    {"StaysInApplicationTickJustBefore", StaysInApplication, 1s, TStage::Stopped, kStayed},
    {"NothingAnswers", Silent, 500ms, TStage::Stopped, "No answer from the device"},
    // A boot loader slow to start: 19 Polls ignored are waited out however
    // the ticks fall; 20 whenever START came more than its answer time
    // before a tick.
    {"SlowBootLoader19TickJustAfterStart", SlowBootLoader19, 100ms, TStage::EraseSent, ""},
    {"SlowBootLoader19TickJustBefore", SlowBootLoader19, 1s, TStage::EraseSent, ""},
    {"SlowBootLoader20TickMidway", SlowBootLoader20, 500ms, TStage::EraseSent, ""},
    // One late Poll answered with earlier ones pending, then silence: the
    // fresh Poll behind the quiet window does not stretch the search.
    {"OnePollAnsweredLateThenSilence", AnswersOnePollLate, 500ms, TStage::Stopped, "No answer from the device"},
};

INSTANTIATE_TEST_SUITE_P(Table, CorePatience, ::testing::ValuesIn(Rows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace control::test
