/*
 * Pins down how ParseFault turns one text description into fields of a TSimFaults, and how it
 * reports one it refuses. The first test piles many descriptions onto a single object, while the
 * table tests give each row a fresh object, so that they also see the fields a description must
 * leave alone. Refusals are compared word for word with the message of the ESim thrown. The last
 * test ties the fault names to the help text; its list is written by hand, so a new fault has to
 * be added there too.
 */
#include <gtest/gtest.h>

#include "SimOptions.h"
#include "SimWire.h"

namespace sim {
namespace {

TEST(SimOptions, ParsesEveryFault)
{
    // One object takes all the descriptions in turn, so a fault that reset the fields of an
    // earlier one would show in the checks below.
    TSimFaults F;
    for (const char* Description : {"no-boot-answer=2", "no-upgrade-answer", "silent-offline", "erase-status=253",
                             "block-status=39", "start-status=1", "bad-checksum=block-7:always", "noise=12",
                             "split=3:15", "echo", "unsolicited", "vanish=5:1500", "delay=250",
                             "ignore-polls=3", "late-poll=2500:2"})
        ASSERT_NO_THROW(ParseFault(Description, F)) << Description;
    EXPECT_EQ(F.BootUnanswered, 2);
    // Without a number the fault lasts: the bare name gives Always, where "no-boot-answer=2" above
    // gives a count of 2.
    EXPECT_EQ(F.UpgradeUnanswered, TSimFaults::Always);
    EXPECT_TRUE(F.UpgradeGoesOfflineSilently);
    EXPECT_EQ(F.EraseStatus, 253);
    // 39 is the highest block number accepted. No status is part of the description, yet
    // FailBlockStatus has to end up as StatusFail.
    EXPECT_EQ(F.FailBlock, 39);
    EXPECT_EQ(F.FailBlockStatus, StatusFail);
    EXPECT_EQ(F.StartAppStatus, 1);
    // "block-7:always" fills three fields: the kind of frame, the block number 7 and the number of
    // times.
    EXPECT_EQ(F.BadChecksumOn, TFaultTarget::ftBlock);
    EXPECT_EQ(F.BadChecksumBlock, 7);
    EXPECT_EQ(F.BadChecksumTimes, TSimFaults::Always);
    EXPECT_EQ(F.NoiseBytes, 12);
    EXPECT_EQ(F.Split, TSplitMode::smChunks);
    EXPECT_EQ(F.SplitChunk, 3);
    EXPECT_EQ(F.SplitGap, std::chrono::milliseconds(15));
    EXPECT_TRUE(F.Echo);
    EXPECT_EQ(F.PollsIgnored, 3);
    // In "late-poll=2500:2" the delay comes first and the count second, so 2500 must land in
    // LatePollDelay and 2 in LatePolls.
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
        // The whole text is compared, so rewording a message or moving a limit in the parser means
        // changing the row here.
        const char* Message;
    };
    // A message quotes the whole description first and then just the part at fault:
    // "twice=block-40" complains about '40'. A missing '=' and an empty value differ:
    // "erase-status" needs a value, while "stray=" fails as the number ''. An empty middle part is
    // no default either, as "vanish=5::boot" shows. "reset" takes no second part, so '1:100' is
    // refused as one number. Counts start at 1, but times and block numbers start at 0.
    const TCase Cases[] = {
        {"jam", "unknown fault 'jam': see --help for the list"},
        {"erase-status", "unknown fault 'erase-status': a value is needed after '='"},
        {"erase-status=256", "unknown fault 'erase-status=256': '256' is not a number from 0 to 255"},
        {"block-status=40", "unknown fault 'block-status=40': '40' is not a number from 0 to 39"},
        {"echo=1", "unknown fault 'echo=1': it takes no value"},
        {"bad-checksum=reply",
         "unknown fault 'bad-checksum=reply': the frame must be boot, upgrade, fwid, poll, erase, start or block-K"},
        {"no-boot-answer=x", "unknown fault 'no-boot-answer=x': 'x' is not a number from 1 to 1000000"},
        {"twice", "unknown fault 'twice': a value is needed after '='"},
        {"twice=boot", "unknown fault 'twice=boot': the frame must be poll, erase, start or block-K"},
        {"twice=block-40", "unknown fault 'twice=block-40': '40' is not a number from 0 to 39"},
        {"twice=poll:x", "unknown fault 'twice=poll:x': 'x' is not a number from 0 to 600000"},
        {"stray=", "unknown fault 'stray=': '' is not a number from 0 to 39"},
        {"stray=3:-1", "unknown fault 'stray=3:-1': '-1' is not a number from 0 to 600000"},
        {"hold-start", "unknown fault 'hold-start': a value is needed after '='"},
        {"hold-start=600001", "unknown fault 'hold-start=600001': '600001' is not a number from 0 to 600000"},
        {"vanish=5:100:flash", "unknown fault 'vanish=5:100:flash': it comes back as 'app' or 'boot'"},
        {"vanish=5::boot", "unknown fault 'vanish=5::boot': '' is not a number from 0 to 600000"},
        {"lose-answer", "unknown fault 'lose-answer': a value is needed after '='"},
        {"lose-answer=reply",
         "unknown fault 'lose-answer=reply': the frame must be boot, upgrade, fwid, poll, erase, start or block-K"},
        {"lose-answer=block-40", "unknown fault 'lose-answer=block-40': '40' is not a number from 0 to 39"},
        {"lose-answer=poll:0", "unknown fault 'lose-answer=poll:0': '0' is not a number from 1 to 1000000"},
        {"reset", "unknown fault 'reset': a value is needed after '='"},
        {"reset=40", "unknown fault 'reset=40': '40' is not a number from 0 to 39"},
        {"reset=1:100", "unknown fault 'reset=1:100': '1:100' is not a number from 0 to 39"},
    };
    for (const auto& C : Cases) {
        TSimFaults F;
        try {
            ParseFault(C.Description, F);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << C.Description << " accepted";
        } catch (const ESim& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

// The faults that add, hold or move answers; each row starts from no faults,
// so what it does not name must stay as it was.
TEST(SimOptions, ParsesTheAnswerFaults)
{
    using std::chrono::milliseconds;
    // Every row spells out all the fields, including those its description does not touch; these
    // hold the values of a fresh TSimFaults.
    struct TCase {
        const char* Description;
        TFaultTarget TwiceOn;
        // Stays 0 unless a block is named. As 0 is also a real block, only TwiceOn tells whether
        // the number counts.
        int TwiceBlock;
        int TwiceGapMs;
        // -1 means no stray answer; 0 cannot serve for that, because "stray=0:300" names block 0.
        int StrayAfterBlock;
        int StrayGapMs;
        int HoldMs;
        int VanishAfterBlock;
        // -1 stands for no return time given, as in "vanish=5", and is distinct from the 0 of
        // "vanish=5:0:app".
        int ComeBackMs;
        TDeviceMode ComeBackMode;
    };
    constexpr auto None = TFaultTarget::ftNone;
    // The mode for 'app' and also the one left when no mode is given; 'boot' selects dmData
    // instead.
    constexpr auto App = TDeviceMode::dmCommand;
    // Optional parts are tried both absent and present: "twice=block-39:1500" must give ftBlock,
    // block 39 and a gap of 1500 ms, while "twice=poll" leaves the gap at 0. The rows with an
    // explicit 0 expect the same fields as the default, so they prove only that 0 is accepted.
    const TCase Cases[] = {
        {"twice=poll", TFaultTarget::ftPoll, 0, 0, -1, 0, 0, -1, -1, App},
        {"twice=erase:0", TFaultTarget::ftErase, 0, 0, -1, 0, 0, -1, -1, App},
        {"twice=start:250", TFaultTarget::ftStartApp, 0, 250, -1, 0, 0, -1, -1, App},
        {"twice=block-39:1500", TFaultTarget::ftBlock, 39, 1500, -1, 0, 0, -1, -1, App},
        {"stray=4", None, 0, 0, 4, 0, 0, -1, -1, App},
        {"stray=0:300", None, 0, 0, 0, 300, 0, -1, -1, App},
        {"hold-start=2500", None, 0, 0, -1, 0, 2500, -1, -1, App},
        {"hold-start=0", None, 0, 0, -1, 0, 0, -1, -1, App},
        {"vanish=5", None, 0, 0, -1, 0, 0, 5, -1, App},
        {"vanish=5:0:app", None, 0, 0, -1, 0, 0, 5, 0, App},
        {"vanish=5:1500:boot", None, 0, 0, -1, 0, 0, 5, 1500, TDeviceMode::dmData},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Description);
        TSimFaults F;
        // A throw ends the whole test here, not just the row; the trace above names the
        // description that caused it.
        ASSERT_NO_THROW(ParseFault(C.Description, F));
        EXPECT_EQ(F.TwiceOn, C.TwiceOn);
        EXPECT_EQ(F.TwiceBlock, C.TwiceBlock);
        EXPECT_EQ(F.TwiceGap, milliseconds(C.TwiceGapMs));
        // No column for this one: it has to be 1 in every row, with or without "twice".
        EXPECT_EQ(F.TwiceTimes, 1);
        EXPECT_EQ(F.StrayAfterBlock, C.StrayAfterBlock);
        EXPECT_EQ(F.StrayGap, milliseconds(C.StrayGapMs));
        EXPECT_EQ(F.StartAppHold, milliseconds(C.HoldMs));
        EXPECT_EQ(F.VanishAfterBlock, C.VanishAfterBlock);
        EXPECT_EQ(F.ComeBackAfter, milliseconds(C.ComeBackMs));
        EXPECT_EQ(F.ComeBackMode, C.ComeBackMode);
    }
}

// Lost answers and the reset; each row starts from no faults.
TEST(SimOptions, ParsesLostAnswersAndTheReset)
{
    struct TCase {
        const char* Description;
        TFaultTarget LoseAnswerOn;
        int LoseAnswerBlock;
        // 1 when no count is given, and also in the reset rows, which lose no answer; LoseAnswerOn
        // decides whether it matters.
        int LoseAnswerTimes;
        // -1 means no reset, since "reset=0" is a valid request for block 0.
        int ResetAfterBlock;
    };
    constexpr auto None = TFaultTarget::ftNone;
    constexpr int Always = TSimFaults::Always;
    // Each frame name is used once, with the count left out, given as a number or given as
    // "always". The reset rows take both ends of the block range, 0 and 39.
    const TCase Cases[] = {
        {"lose-answer=boot", TFaultTarget::ftBootReply, 0, 1, -1},
        {"lose-answer=upgrade:2", TFaultTarget::ftUpgradeReply, 0, 2, -1},
        {"lose-answer=fwid:always", TFaultTarget::ftFwIdReply, 0, Always, -1},
        {"lose-answer=poll", TFaultTarget::ftPoll, 0, 1, -1},
        {"lose-answer=erase:3", TFaultTarget::ftErase, 0, 3, -1},
        {"lose-answer=start", TFaultTarget::ftStartApp, 0, 1, -1},
        {"lose-answer=block-39:always", TFaultTarget::ftBlock, 39, Always, -1},
        {"reset=0", None, 0, 1, 0},
        {"reset=39", None, 0, 1, 39},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Description);
        TSimFaults F;
        ASSERT_NO_THROW(ParseFault(C.Description, F));
        EXPECT_EQ(F.LoseAnswerOn, C.LoseAnswerOn);
        EXPECT_EQ(F.LoseAnswerBlock, C.LoseAnswerBlock);
        EXPECT_EQ(F.LoseAnswerTimes, C.LoseAnswerTimes);
        EXPECT_EQ(F.ResetAfterBlock, C.ResetAfterBlock);
        // "lose-answer" accepts the same frame names as "bad-checksum", and "reset" takes a block
        // number as "vanish" does. These two checks catch a value stored in the neighbour's field.
        EXPECT_EQ(F.BadChecksumOn, None);
        EXPECT_EQ(F.VanishAfterBlock, -1);
    }
}

TEST(SimOptions, HelpNamesEveryFault)
{
    // The added newline lets a name on the very first line of the help match the pattern below.
    // That pattern wants a line start and two spaces, so a word such as "echo" inside a sentence
    // does not count as an entry.
    const std::string Help = std::string("\n") + FaultHelp();
    for (const char* Name : {"no-boot-answer", "no-upgrade-answer", "silent-offline", "erase-status", "block-status",
                             "start-status", "bad-checksum", "noise", "split", "echo", "unsolicited", "vanish",
                             "delay", "ignore-polls", "late-poll", "twice", "stray", "hold-start", "lose-answer",
                             "reset"})
        EXPECT_NE(Help.find(std::string("\n  ") + Name), std::string::npos) << Name;
}

}  // namespace
}  // namespace sim
