// The files a command-line program starts with and opens: closed standard
// descriptors reopened before anything else takes their numbers, and a log
// opened close-on-exec that never blocks on a FIFO without a reader.
#include "platform/ProgramFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempFolder.h"

namespace {

// The start-up check runs in forked children, which close some of their standard descriptors, call
// KeepStandardDescriptors and report through their exit status. The log checks run in the test
// process on a temporary folder: they open a path with OpenLogForAppend, write through the
// returned stream and read the result back. A null stream means failure, with the reason left in
// Why.
TEST(ProgramFiles, ClosedStandardDescriptorsAreReopenedBeforeAnyOpen)
{
    // Which standard descriptors are closed when the program starts.
    for (const int ClosedMask : {0b010, 0b110, 0b111, 0b101}) {
        SCOPED_TRACE(ClosedMask);
        // The descriptors are closed in a child so that the test runner keeps its own output.
        const pid_t Child = ::fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            // Bit Fd of the mask closes descriptor Fd: 0b101 closes 0 and 2 and leaves 1 open.
            for (int Fd = 0; Fd <= 2; ++Fd)
                if (ClosedMask & (1 << Fd))
                    ::close(Fd);
            platform::KeepStandardDescriptors();
            // The first file opened afterwards must not be 0, 1 or 2.
            const int Next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            // open() returns the lowest free number, so Next is above 2 only when all three
            // standard numbers are taken; fcntl then confirms each one is open.
            bool Open = true;
            for (int Fd = 0; Fd <= 2; ++Fd)
                Open = Open && ::fcntl(Fd, F_GETFD) != -1;
            ::_exit(Next > 2 && Open ? 0 : 1);
        }
        int Status = 0;
        ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    }
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Temp.Path().empty()); }
    testing_support::TTempFolder Temp{"corlith-programfiles"};
};

TEST_F(LogFile, AppendsCloseOnExecAndBlocking)
{
    const std::string Path = Temp.Path().string() + "/run.log";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the log opens.
    std::ofstream(Path) << "earlier\n";
    std::string Why;
    std::FILE* Log = platform::OpenLogForAppend(Path, Why);
    ASSERT_NE(Log, nullptr) << Why;
    const int Fd = ::fileno(Log);
    EXPECT_TRUE(::fcntl(Fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(::fcntl(Fd, F_GETFL) & O_NONBLOCK);
    std::fputs("record\n", Log);
    std::fclose(Log);
    std::stringstream Text;
    Text << std::ifstream(Path).rdbuf();
    EXPECT_EQ(Text.str(), "earlier\nrecord\n");

    EXPECT_EQ(platform::OpenLogForAppend(Temp.Path().string() + "/no/such/folder/log", Why), nullptr);
    EXPECT_EQ(Why, "No such file or directory");
}

TEST_F(LogFile, AFifoOpensOnceItHasAReader)
{
    const std::string Fifo = Temp.Path().string() + "/log.fifo";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    // The reader comes first and is non-blocking: a blocking open would wait for a writer that
    // this same thread has yet to open.
    const int Reader = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Reader, 0);
    std::string Why;
    std::FILE* Log = platform::OpenLogForAppend(Fifo, Why);
    ASSERT_NE(Log, nullptr) << Why;
    std::fputs("record\n", Log);
    // Closing flushes the stream's buffer into the FIFO; the read below would otherwise find
    // nothing of the 7 bytes.
    std::fclose(Log);
    char Buffer[16] = {};
    EXPECT_EQ(::read(Reader, Buffer, sizeof Buffer), 7);
    EXPECT_EQ(std::string(Buffer), "record\n");
    ::close(Reader);
}

}  // namespace
