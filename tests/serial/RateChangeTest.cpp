// A rate change waits for the bytes written before it, through the seam of
// the driver's output queue: a pty empties at once, so the stand-in plays a
// UART whose queue drains over a few looks, or never.
#include <atomic>
#include <future>

#include "platform/DriverStandIn.h"
#include "serial/PortFixture.h"

using namespace testing_support;
using namespace serial;

namespace {

// An output queue that reports Queued bytes for Looks looks and then none
// (Looks < 0: never empties), noting the rate on the line at each look.
class TSlowQueue : public platform::TDriverStandIn {
public:
    TSlowQueue(const TTestLine& Line, uint32_t Queued, int Looks) : FLine(Line), FQueued(Queued), FLooks(Looks) {}

    int OutputQueued(uint32_t& Count) override
    {
        RatesSeen.push_back(FLine.LineRate());
        const bool Empty = FLooks >= 0 && int(RatesSeen.size()) > FLooks;
        Count = Empty ? 0 : FQueued;
        return 0;
    }
    int GetLowLatency(bool& On) override
    {
        On = true;  // nothing to turn on
        return 0;
    }
    int SetLowLatency(bool) override { return 0; }

    std::vector<uint32_t> RatesSeen;  // the caller's thread alone

private:
    const TTestLine& FLine;
    const uint32_t FQueued;
    const int FLooks;
};

class RateChangeTest : public PortTest {
protected:
    // A test's stand-in is gone by now.
    void TearDown() override
    {
        platform::SetDriverStandIn(nullptr);
        PortTest::TearDown();
    }
};

}  // namespace

TEST_F(RateChangeTest, ARateChangeAfterAWriteWaitsUntilTheQueueIsEmpty)
{
    struct TCase {
        TBaudRate From, To;
        uint32_t FromBaud, ToBaud;
    };
    const TCase Cases[] = {{br4800, br38400, 4800, 38400}, {br38400, br4800, 38400, 4800}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.ToBaud);
        Port->SetEvents(TEvents{});
        Port->SetBaudRate(Case.From);
        Port->Open();
        const std::string Frame = "\x10\x02\xF6\x10\x03\x09";
        ASSERT_EQ(Port->Write(Frame.data(), int32_t(Frame.size()), true), int32_t(Frame.size()));
        TSlowQueue Queue(Pty, uint32_t(Frame.size()), 3);
        platform::SetDriverStandIn(&Queue);
        Port->SetBaudRate(Case.To);
        platform::SetDriverStandIn(nullptr);
        // Every look, the last one that found the queue empty included, came
        // while the old rate was still on the line; the new one came after.
        EXPECT_EQ(Queue.RatesSeen, std::vector<uint32_t>(4, Case.FromBaud));
        EXPECT_EQ(Pty.LineRate(), Case.ToBaud);
        EXPECT_EQ(Pty.Receive(Frame.size()), Frame);
        Port->Close();
    }
}

TEST_F(RateChangeTest, OtherSettingsAndTheFirstRateOfAnOpenApplyAtOnce)
{
    TSlowQueue Queue(Pty, 6, -1);  // a drain would end in an error
    platform::SetDriverStandIn(&Queue);
    Port->SetEvents(TEvents{});
    Port->SetBaudRate(br4800);
    Port->Open();
    Port->SetStopBits(sbTwoStopBits);
    Port->SetDiscardNull(true);
    Port->FlowControl().SetXonXoffOut(true);
    Port->SetBaudRate(br4800);
    EXPECT_TRUE(Queue.RatesSeen.empty());
    EXPECT_EQ(Pty.LineRate(), 4800u);
}

TEST_F(RateChangeTest, AQueueThatNeverEmptiesEndsTheRateChangeWithAnErrorThatSaysSo)
{
    Port->SetEvents(TEvents{});
    Port->SetBaudRate(br4800);
    Port->Open();
    // 100 bytes at 4800 take about 0.2 s; with the margin the wait ends well
    // inside the test's bound.
    TSlowQueue Queue(Pty, 100, -1);
    platform::SetDriverStandIn(&Queue);
    auto Change = std::async(std::launch::async, [&] { return MessageOf([&] { Port->SetBaudRate(br38400); }); });
    ASSERT_EQ(Change.wait_for(kTestDeadline), std::future_status::ready) << "the drain did not end";
    const std::string Message = Change.get();
    platform::SetDriverStandIn(nullptr);
    EXPECT_NE(Message.find("Unable to change the line rate"), std::string::npos) << Message;
    EXPECT_NE(Message.find("did not leave the port"), std::string::npos) << Message;
    EXPECT_GT(Queue.RatesSeen.size(), 1u);  // it looked again before it gave up
    EXPECT_EQ(Pty.LineRate(), 4800u);       // the old rate stays on the line
}
