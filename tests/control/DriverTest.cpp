// The driver between the core and the line: what it writes, and what a line
// that fails under it does to the upgrade. No copy of the core's stage is
// kept beside it: every line lost or back reaches the core.
#include <algorithm>

#include "CoreRig.h"
#include "link/Frames.h"

namespace control::test {
namespace {

TEST(Driver, TheLineTakesTheFramesTheCoreAsksFor)
{
    TCoreRig R;
    R.ToEraseSent();
    const TLines Expected{"cmd 246", "cmd " + std::to_string(devlink::CmdUpgrade), "req 1", "req 2"};
    EXPECT_EQ(R.Written, Expected);
    R.Wait(50ms);
    R.Response(0);
    EXPECT_EQ(R.Written.back(), "block 0");
}

TEST(Driver, AWriteThatFailsTellsTheFrontEndAndTheCoreWaitsForTheLine)
{
    TCoreRig R;
    R.ToPolling();
    R.LineBroken = true;
    R.Ticks(2);  // the Poll's write fails
    EXPECT_EQ(R.Failures, TLines{"the line is gone"});
    EXPECT_EQ(R.Stage(), TStage::LineDown);
    R.LineBroken = false;
    R.Feed(TEventKind::LineBack);
    EXPECT_EQ(R.Stage(), TStage::Polling);
}

TEST(Driver, AKeyWhoseWriteFailsRaisesTheFailureAfterTheCoreHeardOfIt)
{
    TCoreRig R;
    R.LineBroken = true;
    EXPECT_THROW(R.Driver.Key(TEventKind::Start), std::runtime_error);
    EXPECT_EQ(R.Failures.size(), 1u);
    EXPECT_EQ(R.Stage(), TStage::LineDown);
}

TEST(Driver, AReadThatFailsLosesTheLine)
{
    TCoreRig R;
    R.ToProgramming();
    R.LineBroken = true;
    R.Response(0);
    EXPECT_EQ(R.Failures, TLines{"the line is gone"});
    EXPECT_EQ(R.Stage(), TStage::LineDown);
}

}  // namespace
}  // namespace control::test
