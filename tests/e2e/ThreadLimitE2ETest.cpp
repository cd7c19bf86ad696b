// At the process's thread limit no thread can be created: the window says
// what failed instead of freezing, and it goes on once threads can start.
#include "E2EFixture.h"

#include <cerrno>
#include <system_error>

#include "control/time.h"
#include "serial/Comms.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/Thread.h"

namespace e2e {
namespace {

// Every thread start fails, as creating a thread does at the thread limit.
struct TNoThreads {
    TNoThreads()
    {
        vcl::SetThreadStartHook([] { throw std::system_error(EAGAIN, std::generic_category()); });
    }
    ~TNoThreads() { vcl::SetThreadStartHook({}); }
};

TEST_F(UpgradeTest, APacingThreadThatCannotStartIsShownAndTheWindowStillWorksAndCloses)
{
    StartDevice();
    {
        TNoThreads NoThreads;
        CreateWindow(true);
    }
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].Type, vcl::mtError);
    EXPECT_EQ(Boxes()[0].Text,
              "Unable to start the pacing thread: " + std::generic_category().message(EAGAIN));
    EXPECT_EQ(Form->PacingThread, nullptr);
    EXPECT_EQ(Panel(1), "Status: Command") << "the rest of Init ran";

    // START needs no pacing thread to open the port and send the boot command.
    Form->Button1->Click();
    EXPECT_EQ(Panel(0), "COM: 2");
    EXPECT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.BootCommands == 1; }));

    vcl::Application->DestroyForms();  // returns: nothing waits for a thread that never ran
    Form = nullptr;
}

TEST_F(UpgradeTest, AnEventThreadThatCannotStartFailsTheOpenAndTheNextTickOpens)
{
    StartDevice();
    CreateWindow(true);
    {
        TNoThreads NoThreads;
        Tick();
        EXPECT_EQ(Panel(0), "COM: busy");
        EXPECT_FALSE(Form->ComPort1->Connected());
        Form->Button1->Click();
        EXPECT_EQ(Panel(0), "COM: unable to open");
        EXPECT_FALSE(Form->ComPort1->Connected());
    }
    EXPECT_TRUE(Boxes().empty());

    Tick();
    EXPECT_EQ(Panel(0), "COM: 2");
    EXPECT_TRUE(Form->ComPort1->Connected());
    Form->Button1->Click();
    EXPECT_TRUE(WaitDevice([](const sim::TSimStatus& S) { return S.Counters.BootCommands == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return Form->State().UpgradeDelay == 2; }))
        << "the reply reached the window through the event thread";
}

}  // namespace
}  // namespace e2e
