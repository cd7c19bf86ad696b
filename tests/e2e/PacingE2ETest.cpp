// The pacing thread's tick timeline, one tick at a time, against the
// simulated device.
#include "E2EFixture.h"

#include "control/time.h"
#include "serial/Comms.h"
#include "vcl/StdCtrls.h"

namespace e2e {
namespace {

class PacingTest : public UpgradeTest {
protected:
    void Begin(const sim::TSimFaults& Faults)
    {
        StartDevice(Faults);
        CreateWindow(true);
        Tick();  // opens the port
        ASSERT_EQ(Panel(0), "COM: 2");
    }
    // START, and the device's "READY TO UPGRADE" handled.
    void PressStartUntilReady()
    {
        Form->Button1->Click();
        ASSERT_TRUE(PumpUntil([&] { return Form->State().UpgradePending; }));
    }
    int UpgradeCommands() const { return Device->Counters().UpgradeCommands; }
    // Waits until the device has seen Count upgrade commands, then lets any
    // stray one arrive, so that "no more than Count" is checked too.
    void ExpectUpgradeCommands(int Count, int TickNumber)
    {
        EXPECT_TRUE(WaitDevice([&](const sim::TSimStatus& S) { return S.Counters.UpgradeCommands >= Count; }))
            << "tick " << TickNumber;
        Settle(30ms);
        EXPECT_EQ(UpgradeCommands(), Count) << "tick " << TickNumber << "; bytes taken as garbage: "
                                            << Device->Counters().GarbageBytes;
    }
    int Polls() const
    {
        int Count = 0;
        for (const std::string& Text : PanelTexts(2))
            Count += Text == "Poll";
        return Count;
    }
};

struct TTickRow {
    int Tick;
    int UpgradeCommands;  // seen by the device so far
    int Polls;            // sent by the tool so far
    uint8_t Mode;         // ProgrammerStatus after the tick
};

TEST_F(PacingTest, AnUnansweredUpgradeCommandIsResentTwiceThenTheToolPolls)
{
    sim::TSimFaults Faults;
    Faults.UpgradeUnanswered = sim::TSimFaults::Always;
    Begin(Faults);
    PressStartUntilReady();
    const std::string ReadyText = Panel(1);

    const TTickRow Rows[] = {
        {1, 0, 0, 0},  {2, 0, 0, 0},  {3, 1, 0, 0},  {4, 1, 0, 0},  {5, 2, 0, 0},
        {6, 2, 0, 0},  {7, 3, 0, 0},  {8, 3, 0, 0},  {9, 3, 0, 1},  {10, 3, 0, 1},
        {11, 3, 1, 1}, {12, 3, 1, 1}, {13, 3, 2, 1}, {14, 3, 2, 1}, {15, 3, 3, 1},
    };
    for (const TTickRow& Row : Rows) {
        Tick();
        ExpectUpgradeCommands(Row.UpgradeCommands, Row.Tick);
        EXPECT_EQ(Polls(), Row.Polls) << "tick " << Row.Tick;
        EXPECT_EQ(Form->State().ProgrammerStatus.load(), Row.Mode) << "tick " << Row.Tick;
        if (Row.Tick == 9) {
            // Giving up switches to data mode with no status text, START unchanged.
            EXPECT_EQ(Form->ComPort1->BaudRate(), serial::br38400);
            EXPECT_EQ(Form->State().LastCommand, 255);
            EXPECT_EQ(Form->State().ResendCount, 0);
            EXPECT_EQ(Panel(1), ReadyText);
            EXPECT_TRUE(Form->Button1->Enabled());
        }
    }
}

TEST_F(PacingTest, AnUpgradeCompletesAfterTheToolGaveUpOnTheUpgradeCommand)
{
    // The device goes to its boot loader on the first upgrade command but its
    // "GOING OFFLINE" is lost: the tool must find it by polling.
    sim::TSimFaults Faults;
    Faults.UpgradeUnanswered = sim::TSimFaults::Always;
    Faults.UpgradeGoesOfflineSilently = true;
    Begin(Faults);
    image::CopyBuiltInImage(Form->Image());
    PressStartUntilReady();

    // Every command is waited for at the device before the next tick: the
    // device reads the line's rate when it takes the bytes, and the give-up
    // changes that rate. The resends reach a boot loader at 38400 baud,
    // which takes them as garbage.
    Ticks(3);
    ExpectUpgradeCommands(1, 3);
    for (int T = 4; T <= 8; ++T) {
        Tick();
        const int Resends = (T - 3) / 2;
        EXPECT_TRUE(WaitDevice([&](const sim::TSimStatus& S) { return S.Counters.GarbageBytes >= 6 * Resends; }))
            << "tick " << T;
    }
    Tick();
    ASSERT_EQ(Form->State().ProgrammerStatus.load(), 1);
    Ticks(2);  // the first Poll; its answer starts the erase and the transfer
    ASSERT_TRUE(WaitForBox(1));
    EXPECT_EQ(Boxes()[0].Text, "System Programmed OK");
    EXPECT_TRUE(FlashEqualsBuiltInImage());
}

TEST_F(PacingTest, GoingOfflineIsFollowedByAPollOnTheSecondTick)
{
    Begin({});
    PressStartUntilReady();
    Ticks(3);
    ASSERT_TRUE(PumpUntil([&] { return Form->State().ProgrammerStatus == 1; }));
    EXPECT_FALSE(Form->Button1->Enabled());
    Tick();
    EXPECT_EQ(Polls(), 0);
    Tick();
    EXPECT_EQ(Polls(), 1);
}

struct TLeftOverRow {
    int FirstUpgradeUnanswered;  // leaves ResendCount at this value
    int ResendsBeforeGivingUp;
    int GiveUpTick;  // counted from the tick that sends the first upgrade command
};

void PrintTo(const TLeftOverRow& Row, std::ostream* Out)
{
    *Out << "ResendCount left at " << Row.FirstUpgradeUnanswered;
}

class LeftOverResendTest : public PacingTest, public ::testing::WithParamInterface<TLeftOverRow> {};

TEST_P(LeftOverResendTest, ResendCountLeftByAnEarlierUpgradeShortensTheNext)
{
    const TLeftOverRow Row = GetParam();
    sim::TSimFaults Faults;
    Faults.UpgradeUnanswered = Row.FirstUpgradeUnanswered;
    Begin(Faults);

    // A first upgrade in which "GOING OFFLINE" came after some resends.
    Form->Button1->Click();
    ASSERT_TRUE(PumpUntil([&] { return Form->State().UpgradePending; }));
    for (int T = 0; T < 20 && Form->State().ProgrammerStatus == 0; ++T) {
        Tick();
        Settle(30ms);  // an answer to the tick's command arrives
    }
    ASSERT_EQ(Form->State().ProgrammerStatus.load(), 1);
    ASSERT_EQ(Form->State().ResendCount, Row.FirstUpgradeUnanswered);
    Ticks(2);  // the Poll that starts the transfer
    ASSERT_TRUE(WaitForBox(1));
    ASSERT_EQ(Boxes()[0].Text, "System Programmed OK");

    // The next upgrade: the device now never answers the upgrade command.
    Faults.UpgradeUnanswered = sim::TSimFaults::Always;
    Device->SetFaults(Faults);
    const int Before = UpgradeCommands();
    PressStartUntilReady();
    Ticks(3);
    ExpectUpgradeCommands(Before + 1, 3);
    // A resend comes on every second tick until the give-up. Each is waited
    // for at the device before the next tick: the device reads the line's
    // rate when it takes the bytes, and the give-up changes that rate.
    int Expected = Before + 1;
    for (int T = 1; T < Row.GiveUpTick; ++T) {
        Tick();
        EXPECT_EQ(Form->State().ProgrammerStatus.load(), 0) << "tick " << T << " after the first send";
        if (T % 2 == 0)
            ++Expected;
        ExpectUpgradeCommands(Expected, T);
    }
    Tick();
    EXPECT_EQ(Form->State().ProgrammerStatus.load(), 1);
    EXPECT_EQ(Expected, Before + 1 + Row.ResendsBeforeGivingUp);
    ExpectUpgradeCommands(Expected, Row.GiveUpTick);
}

INSTANTIATE_TEST_SUITE_P(LeftOver, LeftOverResendTest,
                         ::testing::Values(TLeftOverRow{1, 1, 4}, TLeftOverRow{2, 0, 2}));

}  // namespace
}  // namespace e2e
