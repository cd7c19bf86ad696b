// What the Windows backend adds to the shared port tests: which path the
// event wait ran on (the system's WaitCommEvent, or the watch over the line
// where the driver fails that wait: Wine on a pty without the modem-line
// preload), a line that goes away mid-transfer, and a second instance of
// the program on a held port.
#include <cstdlib>
#include <iostream>

#include "serial/PortFixture.h"
#include "serial/ComThread.h"
#include "platform/SystemErrors.h"
#include "platform/Transfer.h"
#include "platform/win32/TransferRelease.h"

using namespace testing_support;
using namespace serial;
using TWaitPath = platform::TSerialDevice::TWaitPath;

namespace {

const char* NameOf(TWaitPath Path)
{
    switch (Path) {
    case TWaitPath::SystemWait: return "SystemWait";
    case TWaitPath::Watching: return "Watching";
    case TWaitPath::Unknown: break;
    }
    return "Unknown";
}

// The path this run is to take: set by the test run under Wine; Windows
// itself waits on the system.
std::string ExpectedPath()
{
    const char* Path = std::getenv("CORLITH_WAIT_PATH");
    return Path && *Path ? Path : "SystemWait";
}

}  // namespace

class WindowsLineTest : public PortTest {};

TEST_F(WindowsLineTest, TheEventWaitRunsOnThePathOfThisRun)
{
    std::vector<int32_t> Deliveries;
    Port->OnRxChar = [&](vcl::TObject*, int32_t InQue) { Deliveries.push_back(InQue); };
    Port->Open();
    Pty.Send("abc");
    ASSERT_TRUE(Pump([&] { return !Deliveries.empty() && Deliveries.back() == 3; }));
    const char* Path = NameOf(Port->Device()->WaitPath());
    std::cout << "[ wait path ] " << Path << "\n";
    RecordProperty("wait_path", Path);
    EXPECT_EQ(Path, ExpectedPath());
    // A new event mask tries the system's wait again, also where it failed
    // before; bytes still reach the handler after it.
    auto Armed = [&] {
        for (auto Call : TakeCalls())
            if (Call == platform::TPlatformCall::WaitEvent)
                return true;
        return false;
    };
    TakeCalls();
    Port->Device()->SetEventMask(platform::EV_RXCHAR | platform::EV_TXEMPTY);
    ASSERT_TRUE(Pump(Armed));
    Pty.Send("d");
    ASSERT_TRUE(Pump([&] { return Deliveries.back() == 4; }));
}

TEST_F(WindowsLineTest, ALineThatGoesAwayMidTransferReachesOnRxCharAsAStatusFailure)
{
    std::vector<int32_t> Deliveries;
    Port->OnRxChar = [&](vcl::TObject*, int32_t InQue) {
        char Buffer[64];
        Port->Read(Buffer, sizeof Buffer, true);
        Deliveries.push_back(InQue);
    };
    Port->SetBaudRate(br38400);
    Port->Open();
    TComThread* Thread = Port->EventThread();
    Pty.Send("first");
    ASSERT_TRUE(Pump([&] { return !Deliveries.empty(); }));
    ASSERT_EQ(Port->Write("next", 4, true), 4);
    Pty.CloseMaster();
    ASSERT_TRUE(Pump([&] { return Thread->Finished(); }));
    const std::string Message = FatalMessage(*Thread);
    EXPECT_EQ(Message.rfind("Unable to read com status: ", 0), 0u) << Message;
    EXPECT_NE(Message, "Unable to read com status: 0");
    Port->Close();
    EXPECT_FALSE(Port->Connected());
}

TEST_F(WindowsLineTest, ASecondInstanceFindsTheHeldPortBusyUntilItIsReleased)
{
    TComPort First(nullptr);
    First.SetPort(COM5);
    First.Open();
    EXPECT_EQ(MessageOf([&] { Port->Open(); }), "Unable to open com port: " + std::to_string(kCodeHeldPort));
    EXPECT_FALSE(Port->Connected());
    First.Close();
    Port->Open();
    EXPECT_TRUE(Port->Connected());
    EXPECT_EQ(MessageOf([&] { First.Open(); }), "Unable to open com port: " + std::to_string(kCodeHeldPort));
}

TEST_F(WindowsLineTest, ATransferThatOutlivesItsReleaseNeverWritesTheCallersBuffer)
{
    // A driver that does not end the transfer in time: no cancel, 50 ms.
    struct TSlowRelease {
        TSlowRelease() { platform::SetTransferReleaseForTests(false, 50); }
        ~TSlowRelease() { platform::SetTransferReleaseForTests(true, 10000); }
    } SlowRelease;
    std::unique_ptr<platform::TSerialDevice> Device;
    ASSERT_EQ(platform::TSerialDevice::Open("COM5", Device), 0);
    platform::TTimeouts Timeouts;
    Timeouts.ReadInterval = 0;  // the read waits for all its bytes
    ASSERT_EQ(Device->SetTimeouts(Timeouts), 0);
    std::string Buffer(4, '.');
    int32_t Done = 0;
    std::unique_ptr<platform::TTransfer> Read;
    ASSERT_EQ(Device->StartRead(Buffer.data(), 4, Done, Read), platform::ErrPending);
    Read.reset();  // released while the system still holds the read
    // The read the system still holds takes its 4 bytes, into its own
    // buffer; the 2 it leaves in the queue show that it has.
    Pty.Send("lateXY");
    ASSERT_TRUE(WaitUntil([&] {
        int32_t Waiting = -1;
        return Device->BytesWaiting(Waiting) == 0 && Waiting == 2;
    }));
    EXPECT_EQ(Buffer, "....");
}
