// Where the search for the device belongs, end to end: only where nothing
// answered, never after "GOING OFFLINE"; F8 and START while looking go back
// to where the application listens.
#include "E2EFixture.h"

#include "control/programmer.h"
#include "serial/Comms.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace e2e {
namespace {

TEST_F(UpgradeTest, ABootLoaderThatAnswersOnlyItsSixthPollIsProgrammedWithoutAnySearch)
{
    sim::TSimFaults F;
    F.PollsIgnored = 5;  // a slow start
    BeginWithFastTicks(F);
    EXPECT_EQ(RunUpgradeFromStart(), "System Programmed OK");
    const sim::TSimCounters C = Device->Counters();
    EXPECT_EQ(C.BootCommands, 1) << "no boot command into the boot loader";
    // Five Polls pending when the sixth is answered: after a short quiet
    // window, one fresh Poll whose answer leaves nothing pending.
    EXPECT_EQ(C.Polls, 7);
    EXPECT_EQ(C.GarbageBytes, 0);
    for (const std::string& Text : PanelTexts(1))
        EXPECT_EQ(Text.rfind("Looking for", 0), std::string::npos) << Text;
    ExpectUpgraded();
}

TEST_F(UpgradeTest, F8WhileLookingForTheBootLoaderSendsTheBootCommandAt4800)
{
    // The first boot command gets no reply: the tool looks for the boot
    // loader at 38400, START still enabled.
    sim::TSimFaults F;
    F.BootUnanswered = 1;
    BeginWithFastTicks(F);
    Form->Button1->Click();
    ASSERT_TRUE(PumpUntil([&] { return Form->Core().Stage() == control::TStage::SearchPolling; }, kUpgradeWait));
    EXPECT_TRUE(Form->Button1->Enabled());
    ASSERT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.GarbageBytes > 0; }));
    // F8: straight back to 4800, where the application hears the boot
    // command at once.
    Form->StartBootSequence1->Click();
    EXPECT_EQ(Form->ComPort1->BaudRate(), serial::br4800);
    EXPECT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.BootCommands == 2; }, 1s));
    ASSERT_TRUE(WaitForBox(1));
    EXPECT_EQ(Boxes()[0].Text, "System Programmed OK");
    ExpectUpgraded();
}

}  // namespace
}  // namespace e2e
