// The fault campaign in the regular tests: its schedules are what their
// seeds say and replay exactly, a fixed range of seeds keeps every promise,
// and every history the campaign once found breaking one is kept here as a
// case.
#include <gtest/gtest.h>

#include <iterator>

#include "OpenFailures.h"
#include "Runner.h"
#include "Schedule.h"
#include "KeptHistories.h"
#include "Shrink.h"
#include "TruthPromises.h"

namespace campaign {
namespace {

// Two schedules count as the same when ToText writes them alike. Generate is checked by calling it
// twice, and Parse by a round trip from text to schedule and back to text.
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
    // An unknown item or stage name must make Parse fail, and the error has to quote the word,
    // since that is how a mistake in a long history is found.
    EXPECT_FALSE(Parse("seed=1; Sneeze at=5us", S, Error));
    EXPECT_NE(Error.find("Sneeze"), std::string::npos);
    EXPECT_FALSE(Parse("seed=1; F8 at=5us after=Nowhere#1", S, Error));
    EXPECT_NE(Error.find("Nowhere"), std::string::npos);
}

// Two runs of one seed are compared by Steps and VirtualTime as well as by their verdict, so runs
// that both keep the promises but take different paths still fail here.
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

TEST(CampaignSchedule, ASeedWritesAnImageOfItsOwnAndHalfHaveABlockWhoseChecksumIsADle)
{
    EXPECT_EQ(ScheduleImage(0), CampaignImage());
    EXPECT_EQ(ScheduleImage(5), ScheduleImage(5));
    EXPECT_NE(ScheduleImage(5), ScheduleImage(6));
    // Image seed 0 stands for the fixed CampaignImage. A generated schedule takes the number after
    // its own seed, here 6 for seed 5.
    EXPECT_EQ(Generate(5).ImageSeed, 6u);
    int WithDle = 0;
    for (uint64_t Seed = 1; Seed <= 100; ++Seed) {
        const std::vector<uint8_t> Image = ScheduleImage(Seed);
        ASSERT_EQ(Image.size(), CampaignImage().size());
        // An image counts once, however many of its blocks sum to 0x10, hence the break.
        for (size_t Block = 0; Block < 40; ++Block)
            if (ProgramBlockSum(Image, Block) == 0x10) {
                ++WithDle;
                break;
            }
    }
    // ScheduleImage forces such a block into about half the images, and about one in seven of the
    // others has one by chance: 50 + 50/7 is about 57 of 100. The bounds leave room around that.
    EXPECT_GE(WithDle, 40);
    EXPECT_LE(WithDle, 80);
}

// The end words against the line: what a device holds makes them true or not.
TEST(CampaignTruth, TheWordsForWhereTheDeviceIsAreJudgedByItsFlash)
{
    const std::vector<uint8_t>& Image = CampaignImage();
    std::vector<uint8_t> Flash(Image.size(), 0xFF);
    std::copy_n(Image.begin(), 11 * 1024, Flash.begin());
    // The flash holds 11 written blocks and is erased behind them. "10 written, block 11 sent" is
    // therefore true as well: the block arrived and only its answer is outstanding.
    const struct {
        const char* Words;
        int Erases;
        bool Blocks;
        bool True;
    } Cases[] = {
        {"unknown; no erase was sent", 0, true, true},
        {"unknown; no erase was sent", 1, true, false},
        {"in its boot loader, 11 of 40 blocks written", 1, true, true},
        {"in its boot loader, 10 of 40 blocks written, block 11 sent, not confirmed", 1, true, true},
        {"in its boot loader, 12 of 40 blocks written", 1, true, false},
        {"in its boot loader, 12 of 40 blocks written", 1, false, true},  // a copy stood in: not judged
        {"in its boot loader, all 40 blocks written", 1, true, false},
        {"running its new firmware", 1, true, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Words);
        EXPECT_EQ(UntrueDeviceWords(C.Words, C.Erases, Flash, Image, C.Blocks).empty(), C.True);
    }
    EXPECT_EQ(UntrueDeviceWords("in its boot loader, all 40 blocks written", 1, Image, Image, true), "");
}

TEST(Campaign, AFaultlessScheduleProgramsTheDevice)
{
    TSchedule S;
    std::string Error;
    // No Start item is needed: with faults-end at 0 the run heals the model at once and presses
    // START itself.
    ASSERT_TRUE(Parse("seed=0 faults-end=0us tick=250000us", S, Error)) << Error;
    const TRunResult R = RunSchedule(S);
    EXPECT_EQ(R.Promise, 0) << R.What;
    EXPECT_EQ(R.Stats.Programmed, 1);
    EXPECT_EQ(R.Stats.BlocksWritten, 40);
}

TEST(Campaign, FixedSeedsKeepEveryPromise)
{
    TRunOptions Options;
    // A failure on this list is counted in Stats.Waived and leaves Promise at 0, so the run goes
    // on and can still break another promise.
    Options.Waived = OpenFailures();
    for (uint64_t Seed = 1; Seed <= 600; ++Seed) {
        const TRunResult R = RunSchedule(Generate(Seed), Options);
        EXPECT_EQ(R.Promise, 0) << "seed " << Seed << " broke promise " << R.Promise << ": " << R.What
                                << "\n  replay: corlith-campaign --seed " << Seed << " --trace";
    }
}

// Histories the campaign found breaking a promise (KeptHistories.h): each
// keeps every promise and reaches what it was written for.
TEST(Campaign, KeptHistoriesKeepEveryPromiseAndReachWhatTheyWereWrittenFor)
{
    // The OpenFailures list is not passed here, unlike in the test above.
    for (const TKeptHistory& K : KeptHistories()) {
        SCOPED_TRACE(K.Name);
        EXPECT_EQ(RunKept(K), "") << K.History;
    }
}

TEST(Campaign, AHistoryThatDriftsOutOfReachFails)
{
    TSchedule S;
    std::string Error;
    ASSERT_TRUE(Parse("seed=0 faults-end=0us tick=0us", S, Error)) << Error;
    const TRunResult R = RunSchedule(S);
    // A faultless run enters Programming once, so asking for it twice must fail, as must a stage
    // not entered, a stop reason not given and a name that is no stage.
    EXPECT_EQ(MissedReach(R, "Programming"), "");
    EXPECT_NE(MissedReach(R, "EraseDue"), "");
    EXPECT_NE(MissedReach(R, "Programming#2"), "");
    EXPECT_NE(MissedReach(R, "stop:Verify error"), "");
    EXPECT_NE(MissedReach(R, "Nowhere"), "");
}

}  // namespace
}  // namespace campaign
