// The corlith-comports program on this machine's devices with a register of
// the test's own: its exit statuses and where its words go.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <stdlib.h>
#include <sys/wait.h>

#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct TRun {
    // Stays -1 when the program could not be started or the shell did not exit normally, which no
    // case expects.
    int Status = -1;
    std::string Out;  // standard output, then standard error
};

// Runs the program with CORLITH_COMPORTS=Folder; standard error goes after
// a "--" line.
TRun RunProgram(const std::string& Folder, const std::string& Args)
{
    // The shell saves the program's status in s before echo and cat replace it, and exits with it
    // at the end. Standard error waits in a file named after the shell's process id, so that it
    // follows all of standard output. Folder is quoted, but Args is not: the shell splits "remove
    // COM4" into two arguments.
    const std::string Command = "CORLITH_COMPORTS='" + Folder + "' " CORLITH_COMPORTS_PROGRAM " " + Args +
                                " 2>/tmp/comports-err.$$; s=$?; echo --; cat /tmp/comports-err.$$; "
                                "rm -f /tmp/comports-err.$$; exit $s";
    TRun Result;
    FILE* Pipe = ::popen(Command.c_str(), "r");
    if (!Pipe)
        return Result;
    std::array<char, 4096> Buffer;
    size_t N;
    while ((N = std::fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0)
        Result.Out.append(Buffer.data(), N);
    const int Status = ::pclose(Pipe);
    // pclose gives a wait status, not an exit status, so it has to be unpacked before it can be
    // compared with 0, 1 or 2.
    Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Result;
}

TEST(ComPortsProgram, ListsRefusesAndReportsUsageWithDistinctStatuses)
{
    const testing_support::TTempFolder Temp("corlith-comports-prog");
    ASSERT_FALSE(Temp.Path().empty());
    const std::string Folder = Temp / "comports";
    struct TCase {
        std::string Args;
        int Status;
        std::string Expected;
    };
    // Status 1 is a request that was understood but refused, 2 a wrong command line. An expected
    // text that starts with "--" also proves that the message opens standard error.
    const std::vector<TCase> Cases = {
        {"", 0, "COM port register: " + Folder + "\n"},
        {"list", 0, "COM port register: " + Folder + "\n"},
        {"--help", 0, "Usage: corlith-comports [list]"},
        {"remove COM4", 1, "--\ncorlith-comports: COM4 has not been given"},
        {"add /dev/null", 1, "--\ncorlith-comports: /dev/null: not a serial device"},
        {"add ttyUSB0 COM12", 1, "--\ncorlith-comports: "},
        {"add", 2, "--\ncorlith-comports: add takes a device"},
        {"remove fred", 2, "--\ncorlith-comports: 'fred' is not a COM number"},
        {"frobnicate", 2, "--\ncorlith-comports: unknown command 'frobnicate'"},
    };
    for (const TCase& Case : Cases) {
        const TRun Result = RunProgram(Folder, Case.Args);
        EXPECT_EQ(Result.Status, Case.Status) << Case.Args << "\n" << Result.Out;
        EXPECT_NE(Result.Out.find(Case.Expected), std::string::npos) << Case.Args << "\n" << Result.Out;
    }
    // Listing and refused commands alike must leave the register folder unmade.
    EXPECT_FALSE(fs::exists(Folder));  // nothing was written
}

}  // namespace
