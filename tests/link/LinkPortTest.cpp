// ReadLink and the senders over a real TComPort opened on a pty registered
// as COM5; the test plays the device on the master side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/WorkingImage.h"
#include "support/ComRegisterFolder.h"
#include "link/Deframer.h"
#include "link/Frames.h"
#include "link/Link.h"
#include "link/Senders.h"
#include "serial/Comms.h"
#include "vcl/Thread.h"

using namespace devlink;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs the senders and ReadLink against an open serial port whose far end is the pty master held
// by the test. DeviceReads collects what a sender wrote; DeviceSends writes and waits until bytes
// show up at the port, so that the following ReadLink has something to read. ReadLink leaves its
// results in State, which the tests inspect or set directly to choose a mode or a de-framer state.
// Two tests call SendCommand from a second thread, which relies on main having marked the main
// thread first.
constexpr auto kIoWait = 5s;  // bound on every wait for bytes in these tests

const Bytes OfflineReply{0x55, 0x3F, 0x30, 0x10, 0x5D, 0x00, 0x47, 0x4F, 0x49, 0x4E,
                         0x47, 0x20, 0x4F, 0x46, 0x46, 0x4C, 0x49, 0x4E, 0x45, 0xC8};

class LinkPort : public ::testing::Test {
protected:
    testing_support::TComRegisterFolder Register;
    // -1 means that no descriptor is open, so TearDown closes nothing.
    int Master = -1;
    std::unique_ptr<TLinkState> State = std::make_unique<TLinkState>();
    std::unique_ptr<image::TImageState> Image = std::make_unique<image::TImageState>();
    std::unique_ptr<serial::TComPort> Port;
    std::unique_ptr<TLink> Link;

    // The order matters: the pty must be granted and unlocked before its other end can be opened,
    // and registered under number 5 before the port opens COM5.
    void SetUp() override
    {
        ASSERT_TRUE(Register.Made());
        // O_NONBLOCK lets DeviceReads return to its deadline check when nothing has arrived;
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
        Master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(Master, 0);
        ASSERT_EQ(grantpt(Master), 0);
        ASSERT_EQ(unlockpt(Master), 0);
        Register.Link(5, ptsname(Master));

        Port = std::make_unique<serial::TComPort>(nullptr);
        // No port events are asked for, so the tests decide when ReadLink runs.
        Port->SetEvents({});
        Port->SetSyncMethod(serial::smNone);
        Port->SetPort(serial::COM5);
        Port->SetBaudRate(serial::br4800);
        Port->Open();
        Link = std::make_unique<TLink>(*State, *Image);
        Link->Port = Port.get();
    }

    void TearDown() override
    {
        // The port goes first, while its peer still exists; closing the master first would hang up
        // a port that is still open.
        Port.reset();
        if (Master >= 0)
            close(Master);
    }

    // What the device has received, waiting for at least N bytes.
    Bytes DeviceReads(size_t N)
    {
        Bytes Got;
        const auto Deadline = std::chrono::steady_clock::now() + kIoWait;
        // Gives up at the deadline and returns what it has, so missing bytes appear as a failed
        // comparison and not as a hang. It can also return more than N bytes, which makes surplus
        // output fail the comparison too.
        while (Got.size() < N && std::chrono::steady_clock::now() < Deadline) {
            pollfd P{Master, POLLIN, 0};
            poll(&P, 1, 10);
            uint8_t Buf[4096];
            // Returns -1 when poll timed out with nothing to read; the loop then simply tries
            // again.
            const ssize_t R = read(Master, Buf, sizeof Buf);
            if (R > 0)
                Got.insert(Got.end(), Buf, Buf + R);
        }
        return Got;
    }

    int DeviceWaiting()
    {
        int N = 0;
        // Counts the waiting bytes without taking them.
        ioctl(Master, FIONREAD, &N);
        return N;
    }

    // Bytes waiting at the port, asked under the link lock as any port call.
    int32_t PortWaiting()
    {
        std::lock_guard<std::recursive_mutex> Guard(Link->Lock);
        return Port->InputCount();
    }

    // The device sends Bytes; returns once the port sees them all.
    void DeviceSends(const Bytes& Out)
    {
        ASSERT_EQ(write(Master, Out.data(), Out.size()), ssize_t(Out.size()));
        const auto Deadline = std::chrono::steady_clock::now() + kIoWait;
        while (PortWaiting() < int32_t(Out.size()) && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(PortWaiting(), int32_t(Out.size()));
    }

    // The receive handler's loop: frames completed until the raw buffer empties.
    std::vector<Bytes> Receive()
    {
        std::vector<Bytes> Frames;
        // The first ReadLink must come before the test of RxCount, because the raw buffer starts
        // empty.
        do {
            ReadLink(*Link);
            if (State->RxFrameReady) {
                State->RxFrameReady = false;
                // In data mode RxFrameLen counts the content bytes. In command mode it is the
                // index of the checksum, 19 for the 20-byte OFFLINE reply, so one more byte is
                // copied.
                const int32_t N = State->ProgrammerStatus == 1 ? State->RxFrameLen : State->RxFrameLen + 1;
                Frames.emplace_back(State->RxFrame, State->RxFrame + N);
            }
        } while (State->RxCount != 0);
        return Frames;
    }
};

}  // namespace

TEST_F(LinkPort, SendCommandWritesTheFrameThenSetsLastCommand)
{
    SendCommand(*Link, CmdStartBoot);
    EXPECT_EQ(DeviceReads(6), (Bytes{0x55, 0x30, 0x3F, 0x02, 0xF6, 0xBC}));
    EXPECT_EQ(State->LastCommand, CmdStartBoot);
}

TEST_F(LinkPort, SendCommandOffTheMainThreadSendsAnywayWhenTheDeframerStaysBusy)
{
    // Set by hand with no bytes behind it, and nobody calls ReadLink, so the de-framer cannot
    // return to idle. The sender has to stop waiting by itself.
    State->RxState = RxGotSync;  // a reply that never completes
    std::thread Pacing([this] { SendCommand(*Link, CmdUpgrade); });
    Pacing.join();
    EXPECT_EQ(DeviceReads(6), (Bytes{0x55, 0x30, 0x3F, 0x02, 0x69, 0x2F}));
    EXPECT_EQ(State->LastCommand, CmdUpgrade);
    EXPECT_EQ(State->RxState, RxGotSync) << "the de-framer is left as it is";
}

TEST_F(LinkPort, SendCommandOffTheMainThreadWaitsForTheFrameToComplete)
{
    DeviceSends({0x55, 0x3F});
    ReadLink(*Link);
    ASSERT_EQ(State->RxState, RxGotHeader1);
    // Until the join the test body uses EXPECT and not ASSERT: returning early would destroy a
    // joinable std::thread, which ends the program.
    std::thread Pacing([this] { SendCommand(*Link, CmdUpgrade); });
    // The rest of the reply arrives; the main thread completes it.
    DeviceSends(Bytes(OfflineReply.begin() + 2, OfflineReply.end()));
    // Runs while the other thread may be waiting in SendCommand, so that wait must not keep
    // ReadLink from completing the reply.
    ReadLink(*Link);
    EXPECT_TRUE(State->RxFrameReady);
    EXPECT_TRUE(ReplyOk(*State));
    Pacing.join();
    EXPECT_EQ(DeviceReads(6), (Bytes{0x55, 0x30, 0x3F, 0x02, 0x69, 0x2F}));
}

TEST_F(LinkPort, SendRequestWritesTheShortRequest)
{
    const struct { uint8_t Type; Bytes Wire; } Cases[] = {
        {ReqPoll, {0x10, 0x04, 0x04, 0x00, 0x01, 0x05, 0x10, 0x05}},
        {ReqEraseFlash, {0x10, 0x04, 0x04, 0x00, 0x02, 0x06, 0x10, 0x05}},
        {ReqStartApplication, {0x10, 0x04, 0x04, 0x00, 0x04, 0x08, 0x10, 0x05}},
        {ReqFwId, {0x10, 0x04, 0x04, 0x00, 0x06, 0x0A, 0x10, 0x05}},
    };
    for (const auto& C : Cases) {
        SendRequest(*Link, C.Type);
        // Reading each frame before the next request keeps the comparisons separate.
        EXPECT_EQ(DeviceReads(C.Wire.size()), C.Wire);
    }
}

TEST_F(LinkPort, SendBlockSendsEachBlockOfTheImage)
{
    // SendBlock takes its data from the image state, so the state is filled first; the expected
    // frame comes from BuiltInImage itself.
    image::CopyBuiltInImage(*Image);
    for (int32_t Block = 0; Block < 40; ++Block) {
        SendBlock(*Link, Block * BlockDataSize);
        // The expected frame, built independently of TxFrame.
        uint8_t Expected[ProgramBlockMaxSize];
        // A copy of its own, because the builder advances it.
        int32_t Pos = Block * BlockDataSize;
        const TBlockResult R = BuildProgramBlock(image::BuiltInImage, image::ImageSize, Pos,
                                                 0xF4000, Expected, sizeof Expected);
        // Each block is taken off the pty before the next is sent, so the 40 blocks do not pile up
        // in its buffer.
        ASSERT_EQ(DeviceReads(size_t(R.Size)), Bytes(Expected, Expected + R.Size)) << Block;
    }
    // A position outside the image sends nothing.
    for (const int32_t Pos : {-1, image::ImageSize})
        EXPECT_THROW(SendBlock(*Link, Pos), vcl::Exception);
    EXPECT_EQ(DeviceWaiting(), 0);
}

TEST_F(LinkPort, ReadLinkSkipsTheEchoedCommandThenCutsTheReply)
{
    DeviceSends({0x55, 0x30, 0x3F, 0x02, 0xF6, 0xBC});
    DeviceSends(OfflineReply);
    ReadLink(*Link);
    EXPECT_FALSE(State->RxFrameReady);
    // The echo's length byte, 02, follows three header bytes: 4 + 2 = 6, the start of the reply.
    // The second ReadLink goes on from there.
    EXPECT_EQ(State->RxScanPos, 6);
    ReadLink(*Link);
    ASSERT_TRUE(State->RxFrameReady);
    EXPECT_EQ(Bytes(State->RxFrame, State->RxFrame + State->RxFrameLen + 1), OfflineReply);
    EXPECT_EQ(State->RxCount, 0);
}

TEST_F(LinkPort, ReadLinkCutsAResponseInDataMode)
{
    // Selects the data-mode machine, which looks for DLE pairs and not for a 0x55 sync.
    State->ProgrammerStatus = 1;
    DeviceSends({0x10, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xFD, 0x10, 0x03});
    ReadLink(*Link);
    ASSERT_TRUE(State->RxFrameReady);
    EXPECT_TRUE(ResponseOk(*State));
    EXPECT_EQ(State->RxFrame[ResponseStatusIndex], StatusCmdError);
    EXPECT_EQ(State->RxCount, 0);
}

TEST_F(LinkPort, ABurstLargerThanRxBufferLosesNoReply)
{
    Bytes Burst;
    for (int I = 0; I < 150; ++I)  // 3000 bytes
        Burst.insert(Burst.end(), OfflineReply.begin(), OfflineReply.end());
    DeviceSends(Burst);
    // The loop stops once the raw buffer is empty, so ReadLink has to go on refilling it while the
    // port still holds bytes; otherwise replies would be missing from the count below.
    const std::vector<Bytes> Frames = Receive();
    EXPECT_EQ(Frames.size(), 150u);
    for (const Bytes& F : Frames)
        ASSERT_EQ(F, OfflineReply);
    EXPECT_EQ(PortWaiting(), 0);
}

TEST_F(LinkPort, APortFailureReachesTheCaller)
{
    close(Master);  // the device is gone
    // Keeps TearDown from closing the same number again, which might by then belong to another
    // descriptor.
    Master = -1;
    EXPECT_THROW(ReadLink(*Link), serial::EComPort);
    EXPECT_THROW(SendRequest(*Link, ReqEraseFlash), serial::EComPort);
    EXPECT_THROW(SendCommand(*Link, CmdFwId), serial::EComPort);
    EXPECT_NE(State->LastCommand, CmdFwId) << "set only after a good write";
}

int main(int argc, char** argv)
{
    // Must run on this thread before any test, because SendCommand behaves differently off the
    // main thread. This is why the program has a main of its own.
    vcl::SetMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
