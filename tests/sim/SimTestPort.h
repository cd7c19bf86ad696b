// The tool's end of the line for the simulator's tests: the pty slave opened
// and set up as the tool would, with reads that end at a deadline; and a
// fixture that gives each test its own COM port register and device.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SimDevice.h"
#include "support/ComRegisterFolder.h"

namespace sim::test {

using namespace std::chrono_literals;
constexpr auto kDeadline = 5s;
// How long a test listens to be sure that nothing comes.
constexpr auto kQuiet = 300ms;

class TToolPort {
public:
    explicit TToolPort(const std::string& Path, speed_t Speed = B4800)
    {
        FFd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (FFd >= 0)
            SetBaud(Speed);
    }
    ~TToolPort()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool IsOpen() const { return FFd >= 0; }

    void SetBaud(speed_t Speed)
    {
        termios Tio{};
        ASSERT_EQ(::tcgetattr(FFd, &Tio), 0);
        ::cfmakeraw(&Tio);
        ::cfsetispeed(&Tio, Speed);
        ::cfsetospeed(&Tio, Speed);
        ASSERT_EQ(::tcsetattr(FFd, TCSANOW, &Tio), 0);
    }

    bool Write(const TBytes& Bytes)
    {
        return ::write(FFd, Bytes.data(), Bytes.size()) == static_cast<ssize_t>(Bytes.size());
    }

    // Reads until Count bytes have come or the deadline has passed.
    TBytes Read(size_t Count, std::chrono::milliseconds Within = kDeadline, int* Reads = nullptr)
    {
        TBytes Got;
        const auto Deadline = std::chrono::steady_clock::now() + Within;
        while (Got.size() < Count) {
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                Deadline - std::chrono::steady_clock::now());
            if (Left.count() <= 0)
                break;
            pollfd P{FFd, POLLIN, 0};
            if (::poll(&P, 1, static_cast<int>(Left.count())) <= 0)
                continue;
            uint8_t Buf[4096];
            const ssize_t N = ::read(FFd, Buf, std::min(sizeof Buf, Count - Got.size()));
            if (N <= 0)
                break;
            Got.insert(Got.end(), Buf, Buf + N);
            if (Reads)
                ++*Reads;
        }
        return Got;
    }

    // Whatever arrives within a short while; empty when the device is silent.
    TBytes ReadQuiet() { return Read(65536, std::chrono::duration_cast<std::chrono::milliseconds>(kQuiet)); }

private:
    int FFd = -1;
};

// Each test gets an empty register folder of its own and a device on COM7.
class SimFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Register.Made()); }
    void TearDown() override { Device.reset(); }

    void StartDevice(TSimOptions Options = {})
    {
        Options.ComNumber = 7;
        Device = std::make_unique<TSimDevice>(Options);
        Device->Start();
    }
    void StartDevice(const TSimFaults& Faults)
    {
        TSimOptions Options;
        Options.Faults = Faults;
        StartDevice(Options);
    }
    std::unique_ptr<TToolPort> Connect(speed_t Speed = B4800)
    {
        auto Port = std::make_unique<TToolPort>(Device->LinkPath(), Speed);
        EXPECT_TRUE(Port->IsOpen());
        return Port;
    }
    bool WaitFor(const std::function<bool(const TSimStatus&)>& Condition)
    {
        return Device->WaitUntil(Condition, std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline));
    }
    // Boot and upgrade commands answered, the line switched to 38400 baud.
    void GoToDataMode(TToolPort& Port)
    {
        ASSERT_TRUE(Port.Write(BuildCommand(CmdStartBoot)));
        ASSERT_EQ(Port.Read(BuildReply("READY TO UPGRADE").size()), BuildReply("READY TO UPGRADE"));
        ASSERT_TRUE(Port.Write(BuildCommand(CmdUpgrade)));
        ASSERT_EQ(Port.Read(BuildReply("GOING OFFLINE").size()), BuildReply("GOING OFFLINE"));
        Port.SetBaud(B38400);
    }

    testing_support::TComRegisterFolder Register;
    const std::string& FFolder = Register.Folder;
    std::unique_ptr<TSimDevice> Device;
};

// Request frames built by hand from the wire format.
inline TBytes ShortRequest(uint8_t Type)
{
    return {0x10, 0x04, 0x04, 0x00, Type, static_cast<uint8_t>(Type + 4), 0x10, 0x05};
}

inline TBytes ProgramRequest(uint32_t Address, const uint8_t* Data)
{
    TBytes Content{0x08, 0x04, 0x03, static_cast<uint8_t>(Address), static_cast<uint8_t>(Address >> 8),
                   static_cast<uint8_t>(Address >> 16), 0x00};
    Content.insert(Content.end(), Data, Data + BlockDataSize);
    unsigned Sum = 0;
    for (uint8_t B : Content)
        Sum += B;
    Content.push_back(static_cast<uint8_t>(Sum));
    TBytes Wire{0x10, 0x04};
    for (uint8_t B : Content) {
        Wire.push_back(B);
        if (B == 0x10)
            Wire.push_back(0x10);
    }
    Wire.push_back(0x10);
    Wire.push_back(0x05);
    return Wire;
}

// The response to a request of Type: the wire carries only the status (the
// bytes before it are zeros); Type says which request the test expects it for.
inline TBytes Response([[maybe_unused]] uint8_t Type, uint8_t Status)
{
    const uint8_t Sum = Status;
    TBytes Wire{0x10, 0x02, 0x00, 0x00, 0x00, Status};
    if (Status == 0x10)
        Wire.push_back(0x10);
    Wire.push_back(Sum);
    if (Sum == 0x10)
        Wire.push_back(0x10);
    Wire.push_back(0x10);
    Wire.push_back(0x03);
    return Wire;
}

}  // namespace sim::test
