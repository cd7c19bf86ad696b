// corlith-flash's run inside the test's process, where what it leaves
// behind can be seen: after Ctrl+C mid-transfer every port is closed and no
// thread of the run is left.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "FlashDevices.h"
#include "flash/FlashRun.h"
#include "support/Wait.h"

namespace {

using namespace flash_test;
using namespace std::chrono_literals;

size_t ThreadCount()
{
    size_t Count = 0;
    for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++Count;
    return Count;
}

std::string ReadAll(std::FILE* File)
{
    std::string Text;
    std::rewind(File);
    char Buffer[4096];
    size_t N;
    while ((N = std::fread(Buffer, 1, sizeof Buffer, File)) > 0)
        Text.append(Buffer, N);
    return Text;
}

// True when nobody holds the tty: the tool takes an exclusive lock on it
// while it is open.
bool PortFree(const std::string& SlavePath)
{
    const int Fd = ::open(SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (Fd < 0)
        return false;
    const bool Free = ::flock(Fd, LOCK_EX | LOCK_NB) == 0;
    ::close(Fd);
    return Free;
}

using FlashInProcess = FlashDevicesTest;

TEST_F(FlashInProcess, CtrlCClosesEveryPortAndLeavesNoThread)
{
    sim::TSimDevice& A = StartDevice(3, {}, true);
    sim::TSimDevice& B = StartDevice(4, {}, true);
    const size_t ThreadsBefore = ThreadCount();

    std::atomic<bool> Raised{false};
    std::thread CtrlC([&] {
        // Mid-transfer on both ports, then Ctrl+C into this process.
        const auto MidTransfer = [](const sim::TSimStatus& S) { return S.Counters.BlocksAccepted >= 2; };
        if (A.WaitUntil(MidTransfer, 60s) && B.WaitUntil(MidTransfer, 60s)) {
            Raised = true;
            ::kill(::getpid(), SIGINT);
        }
    });
    flash::TFlashOptions Options;
    Options.Ports = {3, 4};
    std::FILE* Out = std::tmpfile();
    std::FILE* Err = std::tmpfile();
    const int Status = flash::RunFlash(Options, flash::BuiltInFirmware(), {Out, Err, false});
    CtrlC.join();

    ASSERT_TRUE(Raised);
    EXPECT_EQ(Status, flash::kExitInterrupted);
    const std::string Text = ReadAll(Out);
    EXPECT_NE(Text.find("COM3"), std::string::npos);
    EXPECT_NE(Text.find("Interrupted: the device is in its boot loader"), std::string::npos) << Text;
    // A joined thread can stay listed for a moment while the kernel ends it.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ThreadCount() == ThreadsBefore; }))
        << ThreadCount() << " threads, " << ThreadsBefore << " before the run";
    EXPECT_TRUE(PortFree(A.SlavePath()));
    EXPECT_TRUE(PortFree(B.SlavePath()));
    std::fclose(Out);
    std::fclose(Err);
}

}  // namespace
