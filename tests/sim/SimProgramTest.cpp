// The corlith-sim program: its help, its one line on start, and its clean
// exit on a signal.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SimTestPort.h"
#include "support/ComRegisterFolder.h"

namespace {

// A started program and the read end of its standard output. The test that launches it must
// collect it with ExitStatus and close Out itself.
struct TChild {
    pid_t Pid = -1;
    int Out = -1;
};

// IgnoreInterrupt starts the child as a shell starts a background job.
TChild Launch(std::vector<std::string> Args, bool IgnoreInterrupt = false)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return {};
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        if (IgnoreInterrupt)
            std::signal(SIGINT, SIG_IGN);
        ::dup2(Pipe[1], 1);
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        std::vector<char*> Argv;
        // The program name goes in before any pointer is taken, because inserting moves the
        // strings and would leave earlier pointers stale.
        Args.insert(Args.begin(), CORLITH_SIM_PROGRAM);
        for (auto& A : Args)
            Argv.push_back(A.data());
        // execv finds the end of the arguments by this null pointer.
        Argv.push_back(nullptr);
        ::execv(CORLITH_SIM_PROGRAM, Argv.data());
        ::_exit(127);
    }
    ::close(Pipe[1]);
    // The parent has closed its own write end by now; otherwise reading would never see end of
    // file after the child exits.
    return {Pid, Pipe[0]};
}

// The first line the child prints, read within 5 s.
std::string FirstLine(int Fd)
{
    std::string Line;
    // 50 waits of 100 ms make up the 5 s.
    for (int Waits = 0; Waits < 50; ++Waits) {
        pollfd P{Fd, POLLIN, 0};
        if (::poll(&P, 1, 100) <= 0)
            continue;
        char C;
        while (::read(Fd, &C, 1) == 1) {
            if (C == '\n')
                return Line;
            Line += C;
        }
        // End of file or a read error: whatever came without a newline is returned.
        break;
    }
    return Line;
}

// The child's exit status, waited for at most 5 s (then it is killed).
int ExitStatus(pid_t Pid)
{
    int Status = 0;
    // 100 checks, 50 ms apart, give the 5 s. WNOHANG keeps waitpid from blocking past them.
    for (int Waits = 0; Waits < 100; ++Waits) {
        if (::waitpid(Pid, &Status, WNOHANG) == Pid)
            return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
        ::usleep(50000);
    }
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, &Status, 0);
    // Told apart from -1, which means that a signal ended the child on its own.
    return -2;
}

// The register sets its environment variable in this process before Launch forks, so the child
// inherits it and puts its links in the test's folder.
class SimProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Register.Made()); }
    testing_support::TComRegisterFolder Register;
    // Bound to a member of Register, so it must stay declared after it.
    const std::string& Folder = Register.Folder;
};

TEST_F(SimProgram, PrintsHelp)
{
    TChild Child = Launch({"--help"});
    // Searching backwards from position 0 can match only at the start, so 0 means that the line
    // begins with this text.
    EXPECT_EQ(FirstLine(Child.Out).rfind("Usage: corlith-sim", 0), 0u);
    EXPECT_EQ(ExitStatus(Child.Pid), 0);
    ::close(Child.Out);
}

TEST_F(SimProgram, RefusesABadFault)
{
    TChild Child = Launch({"--fault", "jam"});
    EXPECT_EQ(ExitStatus(Child.Pid), 2);
    ::close(Child.Out);
}

TEST_F(SimProgram, StartsInTheBootLoader)
{
    TChild Child = Launch({"--com", "9", "--boot-loader"});
    // Waiting for the line comes first, as the link is opened right after it.
    const std::string Line = FirstLine(Child.Out);
    EXPECT_EQ(Line.rfind("corlith-sim: COM9 is /dev/pts/", 0), 0u) << Line;
    {
        // Opened at 38400 baud and polled at once, without the boot and upgrade commands. The
        // inner block closes the port before the child is told to stop.
        sim::test::TToolPort Port(Folder + "/COM9", B38400);
        ASSERT_TRUE(Port.IsOpen());
        ASSERT_TRUE(Port.Write(sim::test::ShortRequest(sim::ReqPoll)));
        EXPECT_EQ(Port.Read(9), sim::test::Response(sim::ReqPoll, sim::StatusOk));
    }
    ::kill(Child.Pid, SIGTERM);
    EXPECT_EQ(ExitStatus(Child.Pid), 0);
    ::close(Child.Out);
}

TEST_F(SimProgram, RegistersAndCleansUpOnEachSignal)
{
    // The minus sign is a mark, not a signal: -SIGINT starts the child with SIGINT ignored and
    // then sends SIGINT all the same. An ignored signal stays ignored across execv, so the program
    // has to set its own handler to pass.
    for (int Signal : {SIGTERM, SIGINT, SIGHUP, -SIGINT}) {
        SCOPED_TRACE(Signal);
        TChild Child = Launch({"--com", "9"}, Signal < 0);
        // The sign has done its work in Launch; kill needs the plain number.
        Signal = std::abs(Signal);
        const std::string Line = FirstLine(Child.Out);
        EXPECT_EQ(Line.rfind("corlith-sim: COM9 is /dev/pts/", 0), 0u) << Line;
        EXPECT_TRUE(std::filesystem::is_symlink(Folder + "/COM9"));
        ::kill(Child.Pid, Signal);
        EXPECT_EQ(ExitStatus(Child.Pid), 0);
        // The next round registers COM9 again, so a link left behind would also blur its result.
        EXPECT_FALSE(std::filesystem::is_symlink(Folder + "/COM9"));
        ::close(Child.Out);
    }
}

}  // namespace
