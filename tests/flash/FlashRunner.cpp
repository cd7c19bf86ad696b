#include "FlashRunner.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace flash_test {

namespace {

std::string ReadFile(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

}  // namespace

TFlashProcess::TFlashProcess(const std::vector<std::string>& Args, bool ClosedOut)
{
    int Pipe[2] = {-1, -1};
    if (ClosedOut && ::pipe(Pipe) != 0)
        Pipe[0] = Pipe[1] = -1;
    Start(Args, ClosedOut ? Pipe[1] : -1, false);
    // Nobody reads the pipe: the program's first write meets a closed output.
    if (ClosedOut) {
        ::close(Pipe[0]);
        ::close(Pipe[1]);
    }
}

TFlashProcess::TFlashProcess(const std::vector<std::string>& Args, TTerminal Terminal)
{
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int Slave = -1;
    if (FMaster >= 0 && ::grantpt(FMaster) == 0 && ::unlockpt(FMaster) == 0)
        Slave = ::open(::ptsname(FMaster), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The size is set before the program starts: its first block fits it.
    winsize Size{};
    Size.ws_col = Terminal.Columns;
    Size.ws_row = Terminal.Rows;
    if (Slave >= 0) {
        ::ioctl(Slave, TIOCSWINSZ, &Size);
    } else if (FMaster >= 0) {
        // No terminal: the program writes to its file, and the test sees no live display.
        ::close(FMaster);
        FMaster = -1;
    }
    Start(Args, Slave, true);
    // Only the program holds the slave now: once it has ended, the master's
    // read fails (EIO) after the last byte, and the reader stops.
    if (Slave >= 0)
        ::close(Slave);
    if (FMaster >= 0)
        FReader = std::thread([this] {
            char Buffer[4096];
            for (;;) {
                const ssize_t N = ::read(FMaster, Buffer, sizeof Buffer);
                if (N > 0)
                    FScreen.append(Buffer, static_cast<size_t>(N));
                else if (!(N < 0 && errno == EINTR))
                    break;
            }
        });
}

TFlashProcess::TFlashProcess(const std::vector<std::string>& Args, TClosedStandardOutput)
{
    Start(Args, -1, false, true);
}

void TFlashProcess::Start(const std::vector<std::string>& Args, int OutFd, bool Terminal, bool Closed)
{
    const std::string Out = FFolder + "/out", Err = FFolder + "/err";
    std::vector<std::string> Words{CORLITH_FLASH_PROGRAM};
    Words.insert(Words.end(), Args.begin(), Args.end());
    FPid = ::fork();
    if (FPid == 0) {
        const int OutFile = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int ErrFd = ::open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(OutFd >= 0 ? OutFd : OutFile, 1);
        ::dup2(ErrFd, 2);
        // Nothing on standard input (an image read from it is empty).
        const int NullFd = ::open("/dev/null", O_RDONLY);
        ::dup2(NullFd, 0);
        if (Closed) {
            ::close(1);
            ::close(2);
        }
        // Ctrl+C as the program gets it from a terminal (the test's own
        // handling, if any, is not inherited by exec).
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        // As on a bench computer reached over SSH: no display at all.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        static char XtermTerm[] = "TERM=xterm";
        if (Terminal)
            ::putenv(XtermTerm);
        std::vector<char*> Argv;
        for (std::string& W : Words)
            Argv.push_back(W.data());
        Argv.push_back(nullptr);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
}

void TFlashProcess::EndReader()
{
    if (FReader.joinable())
        FReader.join();
    if (FMaster >= 0)
        ::close(FMaster);
    FMaster = -1;
}

void TFlashProcess::Signal(int Number)
{
    if (FPid > 0)
        ::kill(FPid, Number);
}

TFlashProcess::~TFlashProcess()
{
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    EndReader();
}

void TFlashProcess::Interrupt()
{
    if (FPid > 0)
        ::kill(FPid, SIGINT);
}

TFlashResult TFlashProcess::Wait(std::chrono::seconds Limit)
{
    TFlashResult Result;
    const auto End = std::chrono::steady_clock::now() + Limit;
    int Status = 0;
    while (FPid > 0) {
        const pid_t Done = ::waitpid(FPid, &Status, WNOHANG);
        if (Done == FPid) {
            FPid = -1;
            Result.Ended = true;
            Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
            break;
        }
        if (std::chrono::steady_clock::now() >= End) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Result.Out = ReadFile(FFolder + "/out");
    if (FMaster >= 0) {
        EndReader();
        Result.Out = FScreen;
    }
    Result.Err = ReadFile(FFolder + "/err");
    return Result;
}

TFlashResult RunFlashProgram(const std::vector<std::string>& Args, std::chrono::seconds Limit)
{
    TFlashProcess Process(Args);
    return Process.Wait(Limit);
}

}  // namespace flash_test
