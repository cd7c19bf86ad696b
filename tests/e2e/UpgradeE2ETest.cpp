// START to "System Programmed OK" against the simulated device, and the
// replies that arrive in awkward shapes.
#include "E2EFixture.h"

#include "SimWire.h"
#include "control/time.h"
#include "serial/Comms.h"
#include "vcl/ComCtrls.h"
#include "vcl/StdCtrls.h"

namespace e2e {
namespace {

// Fills Text with spaces up to the fixed length at which the window keeps a reply's text. Text
// must not be longer than ReplyTextLength, because the subtraction is unsigned and would wrap
// round to a huge count.
std::string Padded(const std::string& Text)
{
    return Text + std::string(control::ReplyTextLength - Text.size(), ' ');
}

// The progress bar's positions over one upgrade, in percent of 40960 bytes after each 1024-byte
// block. The integer division rounds down: block 1 gives 2 (from 2.5), block 2 gives 5, block 3
// gives 7 and block 40 gives 100.
std::vector<int> ExpectedProgress()
{
    std::vector<int> Positions;
    for (int Block = 1; Block <= 40; ++Block)
        Positions.push_back(Block * 1024 * 100 / 40960);
    // After the last block the bar goes back to empty.
    Positions.push_back(0);
    return Positions;
}

TEST_F(UpgradeTest, StartRunsAWholeUpgradeAndReturnsToCommandMode)
{
    StartDevice();
    CreateWindow(false);
    // No Tick() is called in this test, so the port has to open on a tick that the window makes by
    // itself.
    ASSERT_TRUE(PumpUntil([&] { return Panel(0) == "COM: 2"; })) << Panel(0);

    EXPECT_EQ(RunUpgradeFromStart(), "System Programmed OK");
    EXPECT_EQ(Boxes().at(0).Type, vcl::mtInformation);
    EXPECT_TRUE(FlashEqualsBuiltInImage());
    EXPECT_TRUE(Device->StartAppAccepted());

    EXPECT_EQ(ProgressPositions(), ExpectedProgress());
    // The whole list is compared, so an extra, missing or reordered status text fails too.
    EXPECT_EQ(PanelTexts(1),
              (std::vector<std::string>{Padded("READY TO UPGRADE"), "Status: Data",
                                        // The shorter reply keeps the tail of the longer one.
                                        Padded("GOING OFFLINEADE"), " Flash erase OK",
                                        "Wait for CRC Check....", "Confirming the new firmware",
                                        "Programmed OK"}));
    std::vector<std::string> Requests{"Poll", "Erase Flash"};
    // One request for each of the 40 blocks counted in ExpectedProgress(); a block sent twice
    // would make the list longer.
    Requests.insert(Requests.end(), 40, "Program");
    Requests.push_back("Start Application");
    EXPECT_EQ(PanelTexts(2), Requests);

    EXPECT_EQ(Form->State().ProgrammerStatus.load(), 0);
    EXPECT_EQ(Form->ComPort1->BaudRate(), serial::br4800);
    EXPECT_TRUE(Form->Button1->Enabled());
    EXPECT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Mode == sim::TDeviceMode::dmCommand; }));
}

TEST_F(UpgradeTest, EchoNoiseAndSplitFramesStillGiveAWholeUpgrade)
{
    sim::TSimFaults Faults;
    Faults.Echo = true;
    Faults.NoiseBytes = 3;
    Faults.Split = sim::TSplitMode::smChunks;
    Faults.SplitChunk = 3;
    Faults.SplitGap = 0ms;
    StartDevice(Faults);
    CreateWindow(false);
    ASSERT_TRUE(PumpUntil([&] { return Panel(0) == "COM: 2"; }));

    EXPECT_EQ(RunUpgradeFromStart(), "System Programmed OK");
    EXPECT_TRUE(FlashEqualsBuiltInImage());
}

class ReplyTest : public UpgradeTest {
protected:
    void SetUp() override
    {
        UpgradeTest::SetUp();
        StartDevice();
        CreateWindow(true);
        Tick();  // opens the port
        ASSERT_EQ(Panel(0), "COM: 2");
    }
    // Joins the frames into one write, so that the window can get them in a single read.
    void Send(const std::vector<std::string>& Texts)
    {
        sim::TBytes Bytes;
        for (const std::string& Text : Texts) {
            const sim::TBytes Reply = sim::BuildReply(Text);
            Bytes.insert(Bytes.end(), Reply.begin(), Reply.end());
        }
        Device->SendRaw(Bytes);
    }
};

TEST_F(ReplyTest, TwoRepliesReadTogetherAreBothHandledInOrder)
{
    // Disabled first, so that the wait below ends only when a handled reply has enabled START
    // again.
    Form->Button1->SetEnabled(false);
    Send({"READY TO UPGRADE", "BT_STATUS_RESP"});
    ASSERT_TRUE(PumpUntil([&] { return Form->Button1->Enabled(); }));
    EXPECT_TRUE(Form->State().UpgradePending);
    EXPECT_EQ(Form->State().UpgradeDelay, 2);
    // The 14 characters of the second reply cover the start of the 16 of "READY TO UPGRADE" and
    // leave its "DE", which shows the order of handling.
    EXPECT_EQ(Form->State().ReplyText, Padded("BT_STATUS_RESPDE"));
}

TEST_F(ReplyTest, BytesBehindGoingOfflineInTheSameReadAreDropped)
{
    Send({"GOING OFFLINE", "BT_STATUS_RESP"});
    ASSERT_TRUE(PumpUntil([&] { return Form->State().ProgrammerStatus == 1; }));
    // Gives a second reply that was wrongly kept the time to show its effects.
    Settle();
    EXPECT_FALSE(Form->Button1->Enabled());
    EXPECT_EQ(Form->ComPort1->BaudRate(), serial::br38400);
    EXPECT_EQ(Panel(1), Padded("GOING OFFLINE"));
    EXPECT_EQ(Form->State().LastCommand, 255);
}

TEST_F(ReplyTest, AReplyWithBothKeywordsActsAsGoingOfflineOnly)
{
    Send({"READY TO UPGRADE GOING OFFLINE"});
    ASSERT_TRUE(PumpUntil([&] { return Form->State().ProgrammerStatus == 1; }));
    EXPECT_FALSE(Form->State().UpgradePending);
    EXPECT_EQ(Form->State().UpgradeDelay, 0);
}

TEST_F(ReplyTest, AnEmptyReplyAfterReadyToUpgradeArmsTheUpgradeCommandAgain)
{
    Send({"READY TO UPGRADE"});
    ASSERT_TRUE(PumpUntil([&] { return Form->State().UpgradePending; }));
    // Stops at two ticks, since a third would already send the upgrade command.
    Ticks(2);  // UpgradeDelay 2 -> 0
    EXPECT_EQ(Form->State().UpgradeDelay, 0);

    // An empty reply overwrites nothing, so the kept text still reads "READY TO UPGRADE" and acts
    // once more.
    Send({""});
    ASSERT_TRUE(PumpUntil([&] { return Form->State().UpgradeDelay == 2; }));
    EXPECT_TRUE(Form->State().UpgradePending);
    Ticks(2);
    EXPECT_EQ(Device->Counters().UpgradeCommands, 0);
    Tick();  // the third tick after the empty reply
    EXPECT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.UpgradeCommands == 1; }));
}

TEST_F(ReplyTest, RepliesWithABadChecksumOrAnotherCodeAreIgnored)
{
    sim::TBytes Bad = sim::BuildReply("READY TO UPGRADE", true);
    sim::TBytes OtherCode = sim::BuildReply("READY TO UPGRADE");
    OtherCode[4] = 0x5C;
    // The checksum is made right again for the changed byte, so that only the code can be the
    // reason to ignore this frame.
    OtherCode.back() = sim::ByteSum(OtherCode.data(), OtherCode.size() - 1);
    Bad.insert(Bad.end(), OtherCode.begin(), OtherCode.end());
    Device->SendRaw(Bad);
    // An ignored reply leaves no event to wait for, hence a fixed time.
    Settle(300ms);
    EXPECT_FALSE(Form->State().UpgradePending);
    EXPECT_EQ(Form->State().ReplyText, Padded(""));
}

// SetUp has already opened the port and no tick follows the click, so the boot command must come
// from the click itself.
TEST_F(ReplyTest, StartWithThePortOpenSendsTheBootCommand)
{
    Form->Button1->Click();
    EXPECT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.BootCommands == 1; }));
    EXPECT_EQ(Form->State().LastCommand, 246);
    EXPECT_FALSE(Form->State().PollAnswered);
}

}  // namespace
}  // namespace e2e
