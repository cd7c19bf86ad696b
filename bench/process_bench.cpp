// The real program as a process: corlith (offscreen) started against a quiet
// line, a pty registered as COM2 in a register folder of its own.
//   - start-up: from the fork to the window shown. The program is not
//     changed for it: Qt is asked (QT_MESSAGE_PATTERN) to stamp its own
//     messages with the monotonic clock, and the offscreen platform's note
//     that it cannot raise a window comes from the show (1 ms resolution).
//     Also from the fork to the port opened by the first tick, less the 1 s
//     Timer1 interval (a coarse timer: it may fire up to 5 % early);
//   - idle: processor time of the process over a window with the port open
//     and no traffic, from /proc/<pid>/stat;
//   - peak resident memory (VmHWM) at the end of the idle window.
// Usage: process_bench PROGRAM [IDLE_SECONDS]. Prints tab-separated rows:
// figure, value, unit, goal, verdict.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTimer1Interval = 1000ms;
constexpr auto kOpenLimit = 20s;
// How often the master is looked at while waiting for the open.
constexpr auto kOpenPoll = 100us;
// Left for start-up work to finish before the idle window begins.
constexpr auto kSettle = 2s;
constexpr double kIdleGoalPercent = 0.5;

void Row(const char* Figure, double Value, const char* Unit, const char* Goal, const char* Verdict)
{
    std::printf("%s\t%.3f\t%s\t%s\t%s\n", Figure, Value, Unit, Goal, Verdict);
    std::fflush(stdout);
}

// utime + stime of the process, in clock ticks; -1 when it cannot be read.
long long CpuTicks(pid_t Pid)
{
    std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
    std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const size_t Close = Text.rfind(')');  // the command name may hold blanks
    if (Close == std::string::npos)
        return -1;
    std::istringstream Fields(Text.substr(Close + 2));
    std::string Field;
    long long UTime = -1, STime = -1;
    // Fields from the state (3rd) on; utime is the 14th, stime the 15th.
    for (int Index = 3; Fields >> Field && Index <= 15; ++Index) {
        if (Index == 14)
            UTime = std::atoll(Field.c_str());
        if (Index == 15)
            STime = std::atoll(Field.c_str());
    }
    return UTime < 0 || STime < 0 ? -1 : UTime + STime;
}

long StatusKb(pid_t Pid, const char* Key)
{
    std::ifstream In("/proc/" + std::to_string(Pid) + "/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind(Key, 0) == 0)
            return std::atol(Line.c_str() + std::strlen(Key));
    return -1;
}

// True while nobody holds the slave open: the master reports a hang-up.
bool SlaveClosed(int Master)
{
    pollfd Fd{Master, POLLIN, 0};
    return ::poll(&Fd, 1, 0) >= 0 && (Fd.revents & POLLHUP);
}

double MonotonicSeconds()
{
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return double(Now.tv_sec) + double(Now.tv_nsec) / 1e9;
}

// Reads the program's stderr; notes the stamp of the show's message.
void WatchMessages(int Fd, std::atomic<double>& ShownAt)
{
    std::FILE* In = fdopen(Fd, "r");
    char Line[4096];
    while (In && std::fgets(Line, sizeof Line, In)) {
        if (ShownAt.load() == 0 && std::strstr(Line, "does not support raise()"))
            ShownAt = std::atof(Line);
    }
    if (In)
        std::fclose(In);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: process_bench PROGRAM [IDLE_SECONDS]\n");
        return 2;
    }
    const std::string Program = argv[1];
    const int IdleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;

    char Template[] = "/tmp/corlith-pbench-XXXXXX";
    if (!mkdtemp(Template)) {
        std::perror("process_bench: cannot make a register folder");
        return 1;
    }
    const std::string Folder = Template;
    const int Master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) {
        std::perror("process_bench: cannot make a pseudo-terminal");
        return 1;
    }
    const std::string Slave = ptsname(Master);
    // The master reports a hang-up only once a slave has been opened and
    // closed again: do that first, so that the program's open shows.
    const int Once = ::open(Slave.c_str(), O_RDWR | O_NOCTTY);
    if (Once < 0) {
        std::perror("process_bench: cannot open the pty's slave");
        return 1;
    }
    ::close(Once);
    std::filesystem::create_symlink(Slave, Folder + "/COM2");

    int Pipe[2];
    if (::pipe(Pipe) != 0) {
        std::perror("process_bench: cannot make a pipe");
        return 1;
    }
    const double StartedSeconds = MonotonicSeconds();
    const auto Started = Clock::now();
    const pid_t Pid = fork();
    if (Pid == 0) {
        setenv("CORLITH_COMPORTS", Folder.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_MESSAGE_PATTERN", "%{time boot} %{message}", 1);
        ::dup2(Pipe[1], 2);
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        execl(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (Pid < 0) {
        std::perror("process_bench: cannot start the program");
        return 1;
    }

    ::close(Pipe[1]);
    std::atomic<double> ShownAt{0};
    std::thread Watcher(WatchMessages, Pipe[0], std::ref(ShownAt));

    int Result = 0;
    while (SlaveClosed(Master) && Clock::now() - Started < kOpenLimit)
        std::this_thread::sleep_for(kOpenPoll);
    const auto Opened = Clock::now();
    if (SlaveClosed(Master)) {
        std::fprintf(stderr, "process_bench: %s did not open COM2\n", Program.c_str());
        Result = 1;
    } else {
        const double StartMs =
            std::chrono::duration<double, std::milli>(Opened - Started - kTimer1Interval).count();
        if (ShownAt.load() > 0)
            Row("start-up to window shown (offscreen)", (ShownAt.load() - StartedSeconds) * 1000, "ms", "-", "-");
        else
            Row("start-up to port open at the first tick, less 1 s (+-50)", StartMs, "ms", "-", "-");

        std::this_thread::sleep_for(kSettle);
        const long long Before = CpuTicks(Pid);
        const auto IdleFrom = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(IdleSeconds));
        const long long After = CpuTicks(Pid);
        const double Wall = std::chrono::duration<double>(Clock::now() - IdleFrom).count();
        if (Before < 0 || After < 0) {
            std::fprintf(stderr, "process_bench: cannot read /proc/%d/stat\n", int(Pid));
            Result = 1;
        } else {
            const double Percent = double(After - Before) / double(sysconf(_SC_CLK_TCK)) / Wall * 100;
            const std::string Figure = "idle CPU, port open, no traffic (" + std::to_string(IdleSeconds) + " s)";
            Row(Figure.c_str(), Percent, "% core", "< 0.5", Percent < kIdleGoalPercent ? "ok" : "MISSED");
        }
        Row("peak resident memory, idle program (VmHWM)", double(StatusKb(Pid, "VmHWM:")) / 1024, "MiB", "-",
            "-");
    }
    ::kill(Pid, SIGTERM);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    Watcher.join();
    ::close(Master);
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
    return Result;
}
