// A service-bench station: corlith-flash (the program, as a child process)
// upgrading N simulated devices at once, each keeping a real line's pace.
// For each N given, measured:
//   - the transfer phase of every port at its device, from the start of the
//     Erase Flash response to the start of the Start Application response
//     (both responses have the same size), divided by the least time the
//     line allows; the worst port is reported;
//   - the program's processor time (user + system) per upgrade;
//   - its peak resident memory per port.
// Prints one tab-separated row per figure: figure, value, unit, goal, verdict.
//   station_bench CORLITH_FLASH N [N ...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LineTraffic.h"
#include "SimDevice.h"
#include "link/Frames.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFirstCom = 10;
constexpr double kBitsPerByte = 10;

void Row(const std::string& Figure, double Value, const char* Unit, const std::string& Goal,
         const std::string& Verdict)
{
    std::printf("%s\t%.3f\t%s\t%s\t%s\n", Figure.c_str(), Value, Unit, Goal.c_str(), Verdict.c_str());
}

struct TPhase {
    std::mutex Mutex;
    Clock::time_point EraseAnswered{};     // guarded by Mutex; set by the device thread
    Clock::time_point StartAnswered{};     // guarded by Mutex
};

int Station(const std::string& Program, int Ports)
{
    char Template[] = "/tmp/corlith-station-XXXXXX";
    if (!::mkdtemp(Template)) {
        std::perror("station_bench: cannot make a register folder");
        return 1;
    }
    ::setenv("CORLITH_COMPORTS", Template, 1);

    std::vector<std::unique_ptr<TPhase>> Phases;
    std::vector<std::unique_ptr<sim::TSimDevice>> Devices;
    for (int I = 0; I < Ports; ++I) {
        Phases.push_back(std::make_unique<TPhase>());
        TPhase* Phase = Phases.back().get();
        sim::TSimOptions Options;
        Options.ComNumber = kFirstCom + I;
        Options.LineRate = true;
        Options.LineObserver = [Phase](const sim::TLineEvent& E) {
            if (E.Kind != sim::TLineEvent::leResponseWritten)
                return;
            std::lock_guard Lock(Phase->Mutex);
            if (E.Type == devlink::ReqEraseFlash)
                Phase->EraseAnswered = E.Time;
            else if (E.Type == devlink::ReqStartApplication)
                Phase->StartAnswered = E.Time;
        };
        Devices.push_back(std::make_unique<sim::TSimDevice>(Options));
        Devices.back()->Start();
    }

    std::vector<std::string> Words{Program};
    for (int I = 0; I < Ports; ++I)
        Words.push_back("COM" + std::to_string(kFirstCom + I));
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        const int Null = ::open("/dev/null", O_WRONLY);
        ::dup2(Null, 1);
        std::vector<char*> Argv;
        for (std::string& W : Words)
            Argv.push_back(W.data());
        Argv.push_back(nullptr);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    int Status = 0;
    rusage Usage{};
    ::wait4(Pid, &Status, 0, &Usage);
    for (auto& Device : Devices)
        Device->Stop();
    std::filesystem::remove_all(Template);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
        std::fprintf(stderr, "station_bench: corlith-flash on %d ports did not program every port\n", Ports);
        return 1;
    }

    const bench::TTransferBytes T = bench::TransferPhaseBytes();
    const double TransferMin = double(T.ToDevice + T.FromDevice) * kBitsPerByte / sim::DataBaud;
    double Worst = 0;
    for (const auto& Phase : Phases) {
        std::lock_guard Lock(Phase->Mutex);
        Worst = std::max(Worst, std::chrono::duration<double>(Phase->StartAnswered - Phase->EraseAnswered).count());
    }
    const double Cpu = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                       double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
    const double MemoryMiB = double(Usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
    const std::string Name = "corlith-flash, " + std::to_string(Ports) + " ports at once: ";
    Row(Name + "worst transfer phase", Worst, "s", "-", "-");
    Row(Name + "worst transfer / line minimum (" + std::to_string(TransferMin).substr(0, 6) + " s)",
        Worst / TransferMin, "ratio", "<= 1.02", Worst / TransferMin <= 1.02 ? "ok" : "MISSED");
    Row(Name + "processor time per upgrade", Cpu / Ports, "s", "-", "-");
    Row(Name + "peak resident memory per port", MemoryMiB / Ports, "MiB", "< 10",
        MemoryMiB / Ports < 10 ? "ok" : "MISSED");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: station_bench CORLITH_FLASH N [N ...]\n");
        return 2;
    }
    int Result = 0;
    for (int I = 2; I < argc; ++I)
        Result |= Station(argv[1], std::atoi(argv[I]));
    return Result;
}
