#include <gtest/gtest.h>

#include "SimOptions.h"
#include "SimWire.h"

namespace sim {
namespace {

TEST(SimOptions, ParsesEveryFault)
{
    TSimFaults F;
    for (const char* Description : {"no-boot-answer=2", "no-upgrade-answer", "silent-offline", "erase-status=253",
                             "block-status=39", "start-status=1", "bad-checksum=block-7:always", "noise=12",
                             "split=3:15", "echo", "unsolicited", "vanish=5:1500", "delay=250",
                             "ignore-polls=3", "late-poll=2500:2"})
        ASSERT_NO_THROW(ParseFault(Description, F)) << Description;
    EXPECT_EQ(F.BootUnanswered, 2);
    EXPECT_EQ(F.UpgradeUnanswered, TSimFaults::Always);
    EXPECT_TRUE(F.UpgradeGoesOfflineSilently);
    EXPECT_EQ(F.EraseStatus, 253);
    EXPECT_EQ(F.FailBlock, 39);
    EXPECT_EQ(F.FailBlockStatus, StatusFail);
    EXPECT_EQ(F.StartAppStatus, 1);
    EXPECT_EQ(F.BadChecksumOn, TFaultTarget::ftBlock);
    EXPECT_EQ(F.BadChecksumBlock, 7);
    EXPECT_EQ(F.BadChecksumTimes, TSimFaults::Always);
    EXPECT_EQ(F.NoiseBytes, 12);
    EXPECT_EQ(F.Split, TSplitMode::smChunks);
    EXPECT_EQ(F.SplitChunk, 3);
    EXPECT_EQ(F.SplitGap, std::chrono::milliseconds(15));
    EXPECT_TRUE(F.Echo);
    EXPECT_EQ(F.PollsIgnored, 3);
    EXPECT_EQ(F.LatePolls, 2);
    EXPECT_EQ(F.LatePollDelay, std::chrono::milliseconds(2500));
    EXPECT_TRUE(F.Unsolicited);
    EXPECT_EQ(F.VanishAfterBlock, 5);
    EXPECT_EQ(F.ComeBackAfter, std::chrono::milliseconds(1500));
    EXPECT_EQ(F.ResponseDelay, std::chrono::milliseconds(250));
}

TEST(SimOptions, RejectsBadFaultsWithTheReason)
{
    struct TCase {
        const char* Description;
        const char* Message;
    };
    const TCase Cases[] = {
        {"jam", "unknown fault 'jam': see --help for the list"},
        {"erase-status", "unknown fault 'erase-status': a value is needed after '='"},
        {"erase-status=256", "unknown fault 'erase-status=256': '256' is not a number from 0 to 255"},
        {"block-status=40", "unknown fault 'block-status=40': '40' is not a number from 0 to 39"},
        {"echo=1", "unknown fault 'echo=1': it takes no value"},
        {"bad-checksum=reply",
         "unknown fault 'bad-checksum=reply': the frame must be boot, upgrade, fwid, poll, erase, start or block-K"},
        {"no-boot-answer=x", "unknown fault 'no-boot-answer=x': 'x' is not a number from 1 to 1000000"},
    };
    for (const auto& C : Cases) {
        TSimFaults F;
        try {
            ParseFault(C.Description, F);
            ADD_FAILURE() << C.Description << " accepted";
        } catch (const ESim& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

}  // namespace
}  // namespace sim
