// The cost of the drain before a rate change, on a pty: the serial device
// turns between 4800 and 38400 baud the way an upgrade does, after a short
// frame whose answer has come (its time on the line has passed), and, for
// comparison, right after the frame (the drain then waits out its line
// time). A pty registered as COM9 in a register folder of the bench's own.
// Usage: rate_switch_bench [SWITCHES]. Prints tab-separated rows: figure,
// value, unit, goal, verdict.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/OutputDrain.h"
#include "platform/SerialDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kSwitchGoalUs = 1000;  // per switch, after the frame has left
const std::string kFrame = "\x55\x30\x3F\x02\x69\x6B";  // a 6-byte command frame

struct TPty {
    int Master = -1;
    std::string Slave;
    TPty()
    {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (Master >= 0 && ::grantpt(Master) == 0 && ::unlockpt(Master) == 0)
            Slave = ::ptsname(Master);
    }
    ~TPty() { ::close(Master); }
    void Discard() const
    {
        char Buffer[256];
        while (::read(Master, Buffer, sizeof Buffer) > 0) {
        }
    }
};

// Mean time of one switch in microseconds; AfterLineTime lets the frame's
// time on the line pass first, as an answer to it would.
double MeanSwitchUs(platform::TSerialDevice& Device, const TPty& Pty, int Switches, bool AfterLineTime)
{
    platform::TLineSettings S;
    std::chrono::nanoseconds Total{};
    for (int I = 0; I < Switches; ++I) {
        const uint32_t From = I % 2 ? 38400 : 4800;
        int32_t Done = 0;
        std::unique_ptr<platform::TTransfer> Pending;
        Device.StartWrite(kFrame.data(), int32_t(kFrame.size()), Done, Pending);
        if (AfterLineTime)
            std::this_thread::sleep_for(platform::LineTime(uint32_t(kFrame.size()), From, 10) + 200us);
        S.BaudRate = From == 4800 ? 38400 : 4800;
        const auto Start = Clock::now();
        if (Device.SetLineSettings(S) != 0)
            return -1;
        Total += Clock::now() - Start;
        Pty.Discard();
    }
    return std::chrono::duration<double, std::micro>(Total).count() / Switches;
}

}  // namespace

int main(int argc, char** argv)
{
    const int Switches = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    const auto Folder = std::filesystem::temp_directory_path() / ("corlith-rate-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    ::setenv("CORLITH_COMPORTS", Folder.c_str(), 1);
    TPty Pty;
    std::filesystem::create_symlink(Pty.Slave, Folder / "COM9");
    std::unique_ptr<platform::TSerialDevice> Device;
    int Error = platform::TSerialDevice::Open("COM9", Device);
    platform::TLineSettings S;
    S.BaudRate = 38400;
    if (Error == 0)
        Error = Device->SetLineSettings(S);
    double Left = -1, Right = -1;
    if (Error == 0) {
        Left = MeanSwitchUs(*Device, Pty, Switches, true);
        Right = MeanSwitchUs(*Device, Pty, Switches, false);
    }
    Device.reset();
    std::filesystem::remove_all(Folder);
    if (Error != 0 || Left < 0 || Right < 0) {
        std::fprintf(stderr, "rate_switch_bench: the pty's serial device failed (%d)\n", Error);
        return 1;
    }
    std::printf("rate switch on a pty once the frame's answer has come (drain included)\t%.1f\tus\t<= %.0f\t%s\n", Left,
                kSwitchGoalUs, Left <= kSwitchGoalUs ? "ok" : "MISSED");
    std::printf("rate switch on a pty right after a 6-byte frame (waits its line time)\t%.1f\tus\t-\t-\n", Right);
    return 0;
}
