// The fault campaign in the regular tests: its schedules are what their
// seeds say and replay exactly, a fixed range of seeds keeps every promise,
// and every history the campaign once found breaking one is kept here as a
// case.
#include <gtest/gtest.h>

#include <iterator>

#include "OpenFailures.h"
#include "Runner.h"
#include "Schedule.h"
#include "Shrink.h"

namespace campaign {
namespace {

TEST(CampaignSchedule, ASeedMakesOneScheduleAndItsTextReadsBack)
{
    for (uint64_t Seed : {1ull, 77ull, 123456789ull}) {
        const TSchedule S = Generate(Seed);
        EXPECT_EQ(ToText(S), ToText(Generate(Seed)));
        TSchedule Back;
        std::string Error;
        ASSERT_TRUE(Parse(ToText(S), Back, Error)) << Error;
        EXPECT_EQ(ToText(Back), ToText(S));
    }
    TSchedule S;
    std::string Error;
    EXPECT_FALSE(Parse("seed=1; Sneeze at=5us", S, Error));
    EXPECT_NE(Error.find("Sneeze"), std::string::npos);
    EXPECT_FALSE(Parse("seed=1; F8 at=5us after=Nowhere#1", S, Error));
    EXPECT_NE(Error.find("Nowhere"), std::string::npos);
}

TEST(CampaignSchedule, ARunReplaysExactly)
{
    for (uint64_t Seed : {3ull, 4ull, 5ull}) {
        const TRunResult A = RunSchedule(Generate(Seed));
        const TRunResult B = RunSchedule(Generate(Seed));
        EXPECT_EQ(A.Promise, B.Promise);
        EXPECT_EQ(A.What, B.What);
        EXPECT_EQ(A.Stats.Steps, B.Stats.Steps);
        EXPECT_EQ(A.Stats.VirtualTime, B.Stats.VirtualTime);
    }
}

TEST(Campaign, AFaultlessScheduleProgramsTheDevice)
{
    TSchedule S;
    std::string Error;
    ASSERT_TRUE(Parse("seed=0 faults-end=0us tick=250000us", S, Error)) << Error;
    const TRunResult R = RunSchedule(S);
    EXPECT_EQ(R.Promise, 0) << R.What;
    EXPECT_EQ(R.Stats.Programmed, 1);
    EXPECT_EQ(R.Stats.BlocksWritten, 40);
}

TEST(Campaign, FixedSeedsKeepEveryPromise)
{
    TRunOptions Options;
    Options.Waived = OpenFailures();
    for (uint64_t Seed = 1; Seed <= 600; ++Seed) {
        const TRunResult R = RunSchedule(Generate(Seed), Options);
        EXPECT_EQ(R.Promise, 0) << "seed " << Seed << " broke promise " << R.Promise << ": " << R.What
                                << "\n  replay: corlith-campaign --seed " << Seed << " --trace";
    }
}

// Histories the campaign found breaking a promise, shrunk; each mended.
struct TFound {
    const char* Name;
    const char* History;
};
// Mended since: they must keep every promise.
const TFound kFound[] = {
    {"the faultless upgrade", "seed=0 faults-end=0us tick=0us"},
    {"a Poll's answer changed on the way that still reads as a response",
     "seed=10870 faults-end=4899750us tick=566990us; StartsInBootLoader p=1; Start at=483263us; Garble answer=0 p=3942"},
    {"F1: F8 after a refused block writes the boot command at 38400",
     "seed=1 faults-end=16579000us tick=822465us; Start at=484461us; Status answer=27 p=1"},
    {"F2: a stray response mid-transfer and a long check: the port left at 38400 under the application",
     "seed=59 faults-end=23881500us tick=222076us; CheckTime p=5282; Start at=90469us; Stray answer=10 p=1026"},
    {"F3: the port dialog while a slow boot loader starts: the search ends at 4800",
     "seed=2808 faults-end=10634000us tick=386163us; BootStart p=38633; Start at=1406146us; PortDialog at=5610675us p=1248"},
    {"F4: Start Application's answer past its bound taken for a Poll's: Erase to a starting application",
     "seed=124085476570431 faults-end=31420500us tick=637679us; CheckTime p=3882; Start at=1966412us; "
     "Start at=25290455us; Delay answer=42 p=6746; Stray answer=6 p=1145; Stray answer=20 p=1691"},
    {"F5: a check longer than Start Application's bound: the device is asked, not given up",
     "seed=185 faults-end=18979250us tick=197414us; CheckTime p=7940; Start at=1070961us"},
    {"F6: the port dialog while Start Application is on its way: the device is asked once the port is back",
     "seed=283 faults-end=66280000us tick=364142us; CheckTime p=3349; PortDialog at=109476us after=StartSent#1 p=897; "
     "F8 at=29699799us"},
    {"F7: two late answers while the boot loader is asked: the application is asked once more",
     "seed=28072 faults-end=37035500us tick=730989us; Start at=617611us; F8 at=118922us after=UpgradeDue#1; "
     "PortDialog at=6321702us p=2284; Delay answer=48 p=4527; Stray answer=28 p=932; Duplicate answer=5 p=2566"},
    {"F8: a silent boot loader heard only in a stray frame: the search ends at 38400",
     "seed=92910 faults-end=68758000us tick=271992us; StartsInBootLoader p=1; NeverAnswers; Start at=640334us; "
     "Start at=28040788us; Stray answer=8 p=1432"},
    {"F9: a garbled reply is the application heard at 4800: the search ends there",
     "seed=334575 faults-end=56984000us tick=426534us; Start at=1286670us; Reset at=127649us after=Polling#1 mode=app; "
     "Garble answer=2 p=2957"},
    {"F10: nothing answers after Start Application: the line stays where the device was last heard",
     "seed=612 faults-end=32921500us tick=179217us; Start at=151896us; Reset at=16750724us mode=boot; "
     "Delay answer=47 p=5942"},
    {"F11: a long check and a slow application start behind a stray: asked a third time",
     "seed=401300 faults-end=29554500us tick=225428us; AppStart p=4587; CheckTime p=6218; Start at=1482680us; "
     "Stray answer=2 p=1895"},
};
void ExpectEveryPromise(const TFound* Begin, const TFound* End)
{
    for (const TFound* F = Begin; F != End; ++F) {
        SCOPED_TRACE(F->Name);
        TSchedule S;
        std::string Error;
        ASSERT_TRUE(Parse(F->History, S, Error)) << Error;
        const TRunResult R = RunSchedule(S);
        EXPECT_EQ(R.Promise, 0) << "promise " << R.Promise << ": " << R.What;
    }
}

TEST(Campaign, HistoriesOnceFoundKeepEveryPromise)
{
    ExpectEveryPromise(std::begin(kFound), std::end(kFound));
}

}  // namespace
}  // namespace campaign
