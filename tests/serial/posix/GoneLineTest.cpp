// What the POSIX backend adds to the shared port tests: a pty whose master
// closes (the model of a pulled USB adapter) and the termios view of the
// rates that have a B constant.
#include <termios.h>

#include "serial/PortFixture.h"
#include "serial/ComThread.h"

using namespace testing_support;
using namespace serial;


class PosixLineTest : public PortTest {};

TEST_F(PosixLineTest, RatesWithABConstantAreSetThroughPlainTermios)
{
    const std::pair<TBaudRate, speed_t> Cases[] = {{br4800, B4800}, {br38400, B38400}, {br115200, B115200}};
    Port->SetEvents(TEvents{});
    Port->Open();
    for (const auto& [Rate, Constant] : Cases) {
        Port->SetBaudRate(Rate);
        termios Tio;
        // On Linux both ends of a pty share one termios, so the master shows the rate that the
        // port set on the slave.
        ASSERT_EQ(::tcgetattr(Pty.Master, &Tio), 0);
        EXPECT_EQ(::cfgetospeed(&Tio), Constant);
    }
}

// Code 5 is EIO, which Linux reports on a slave whose master has closed. A failed call does not
// close the port: it stays connected until Close, which has to work on a dead line too.
TEST_F(PosixLineTest, AGoneLineFailsEveryCallWithItsCode)
{
    Port->SetEvents(TEvents{});
    Port->Open();
    Pty.CloseMaster();
    EXPECT_EQ(MessageOf([&] { Port->InputCount(); }), "Unable to read com status: 5");
    EXPECT_EQ(MessageOf([&] { Port->Write("x", 1, true); }), "Operation failed: 5");
    EXPECT_EQ(MessageOf([&] { Port->SetBaudRate(br38400); }), "Unable to set com state: 5");
    EXPECT_EQ(Port->BaudRate(), br38400);  // stored before the failed apply
    EXPECT_TRUE(Port->Connected());
    Port->Close();
    EXPECT_FALSE(Port->Connected());
}

// With a handler set, the failure surfaces as the thread's fatal exception, and the handler is not
// called with a made-up count.
TEST_F(PosixLineTest, AGoneLineReachesOnRxCharAsAStatusFailureAndTheThreadEnds)
{
    std::vector<int32_t> Deliveries;
    Port->OnRxChar = [&](vcl::TObject*, int32_t InQue) { Deliveries.push_back(InQue); };
    Port->Open();
    TComThread* Thread = Port->EventThread();
    Pty.CloseMaster();
    ASSERT_TRUE(Pump([&] { return Thread->Finished(); }));
    EXPECT_EQ(FatalMessage(*Thread), "Unable to read com status: 5");
    EXPECT_TRUE(Deliveries.empty());
    EXPECT_EQ(Thread->WaitCount(), 1u);
    Port->Close();
    EXPECT_FALSE(Port->Connected());
}

// The counterpart without OnRxChar: the thread ends after the same single wait, but with no
// exception stored.
TEST_F(PosixLineTest, AGoneLineWithoutAHandlerEndsTheThreadOnItsNextWait)
{
    Port->Open();
    TComThread* Thread = Port->EventThread();
    Pty.CloseMaster();
    ASSERT_TRUE(Pump([&] { return Thread->Finished(); }));
    EXPECT_FALSE(Thread->FatalException());
    EXPECT_EQ(Thread->WaitCount(), 1u);
    Port->Close();
    EXPECT_FALSE(Port->Connected());
}
