// The link routines alone (no window, no controller) carry a whole upgrade
// to the simulated device on a pty registered as COM7: boot command, upgrade
// command, poll, erase, 40 Program blocks and Start Application.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "SimDevice.h"
#include "support/ComRegisterFolder.h"
#include "image/WorkingImage.h"
#include "link/Deframer.h"
#include "link/Frames.h"
#include "link/Link.h"
#include "link/Senders.h"
#include "serial/Comms.h"

using namespace devlink;
using namespace std::chrono_literals;

namespace {

constexpr auto kFrameWait = 5s;  // bound on the wait for any one answer

// The test's own thread does the reading: ReadLink, called through Link, fills State, and the
// helpers below take their answers from there.
class LinkWithSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown, which then resets pointers
        // that are still null.
        ASSERT_TRUE(Register.Made());
        sim::TSimOptions Options;
        Options.ComNumber = 7;
        Device = std::make_unique<sim::TSimDevice>(Options);
        Device->Start();

        // No event thread: the test drains the port itself with ReadLink.
        Port = std::make_unique<serial::TComPort>(nullptr);
        Port->SetEvents({});
        // The port type counts from zero: 6 is COM7, the ComNumber given to the device above.
        Port->SetPort(serial::TPortType(6));
        Port->SetBaudRate(serial::br4800);
        Port->Open();
        Link = std::make_unique<TLink>(*State, *Image);
        Link->Port = Port.get();
    }
    void TearDown() override
    {
        // Link still holds this port as a raw pointer, so nothing may send or read through it from
        // here on.
        Port.reset();
        Device.reset();
    }

    // Runs ReadLink until it completes a frame; false after the bound.
    bool NextFrame()
    {
        const auto Deadline = std::chrono::steady_clock::now() + kFrameWait;
        while (std::chrono::steady_clock::now() < Deadline) {
            ReadLink(*Link);
            if (State->RxFrameReady) {
                // Cleared so that the next call waits for a new frame; the bytes stay in RxFrame
                // for the caller to check.
                State->RxFrameReady = false;
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    std::string NextReplyText()
    {
        if (!NextFrame() || !ReplyOk(*State) || State->RxFrame[4] != TextReplyCode)
            return "";
        // The text runs from byte 6 to the end of the frame: a RxFrameLen of 22 gives the 16
        // characters of "READY TO UPGRADE".
        return std::string(reinterpret_cast<const char*>(State->RxFrame + 6), size_t(State->RxFrameLen - 6));
    }
    int NextResponseStatus()
    {
        // A timeout and a frame that fails ResponseOk both give -1, so the caller's comparison
        // with StatusOk fails in either case.
        if (!NextFrame() || !ResponseOk(*State))
            return -1;
        return State->RxFrame[3];
    }

    testing_support::TComRegisterFolder Register;
    std::unique_ptr<sim::TSimDevice> Device;
    std::unique_ptr<TLinkState> State = std::make_unique<TLinkState>();
    std::unique_ptr<image::TImageState> Image = std::make_unique<image::TImageState>();
    std::unique_ptr<serial::TComPort> Port;
    std::unique_ptr<TLink> Link;
};

TEST_F(LinkWithSim, TheLinkRoutinesCarryAWholeUpgrade)
{
    SendCommand(*Link, CmdStartBoot);
    EXPECT_EQ(NextReplyText(), "READY TO UPGRADE");
    SendCommand(*Link, CmdUpgrade);
    EXPECT_EQ(NextReplyText(), "GOING OFFLINE");

    State->ProgrammerStatus = 1;
    // The two text replies above came at 4800 baud; the poll and what follows it run at 38400.
    Port->SetBaudRate(serial::br38400);
    // Comes before the poll because NextResponseStatus takes the first completed frame as the
    // answer.
    EmptyRxBuffer(*Link);
    SendRequest(*Link, ReqPoll);
    EXPECT_EQ(NextResponseStatus(), StatusOk);
    SendRequest(*Link, ReqEraseFlash);
    EXPECT_EQ(NextResponseStatus(), StatusOk);

    image::CopyBuiltInImage(*Image);
    for (int Block = 0; Block < 40; ++Block) {
        SendBlock(*Link, Block * BlockDataSize);
        // One block is outstanding at a time. Stopping at the first failure keeps a dead link to
        // one 5 s wait instead of up to 40 of them.
        ASSERT_EQ(NextResponseStatus(), StatusOk) << "block " << Block;
    }
    SendRequest(*Link, ReqStartApplication);
    EXPECT_EQ(NextResponseStatus(), StatusOk);

    EXPECT_TRUE(Device->StartAppAccepted());
    EXPECT_EQ(Device->Counters().BlocksAccepted, 40);
    const std::vector<uint8_t> Flash = Device->Flash();
    // The length compared is that of Flash, so BuiltInImage must be at least as long.
    EXPECT_TRUE(std::equal(Flash.begin(), Flash.end(), image::BuiltInImage));
}

}  // namespace
