// corlith-flash as a bench uses it: a lost terminal or output mid-transfer,
// SIGTERM, ports that cannot be opened and why, the records it keeps.
#include "corlith/Version.h"
#include <filesystem>
#include <fstream>
#include <sstream>

#include <signal.h>
#include <sys/stat.h>

#include "FlashDevices.h"
#include "FlashRunner.h"
#include "platform/SerialDevice.h"

namespace {

using namespace flash_test;
using namespace std::chrono_literals;

// Runs corlith-flash against simulated devices and checks what a bench is left with: exit status,
// messages, log records, flash contents and ports that open again. Each test starts its devices
// first, since that puts them in the register folder, then runs the program with COM names.
// Records are read back only after the program has ended, one line per port, and their fields are
// picked out with JsonField. The fixture adds a scratch folder for logs, images and link targets
// to the devices and register folder of its base.
std::vector<std::string> LogLines(const std::string& File)
{
    // A file that cannot be opened gives no lines, so a missing log shows up in the callers' check
    // of the record count.
    std::ifstream In(File);
    std::vector<std::string> Lines;
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line);
    return Lines;
}

class FlashBench : public FlashDevicesTest {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char Template[] = "/tmp/corlith-flash-bench-XXXXXX";
        // A fatal failure in SetUp keeps gtest from running the test body, so no test builds paths
        // on an empty Folder.
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Folder = Template;
    }
    void TearDown() override
    {
        // This override replaces the base's TearDown, so the base has to be called by hand; the
        // devices stop before the folder goes.
        FlashDevicesTest::TearDown();
        std::filesystem::remove_all(Folder);
    }
    std::string Folder;
};

// Each way a run can lose its terminal or be stopped mid-transfer: every
// port gets a record that tells where its device is, and is released.
TEST_F(FlashBench, LostTerminalOrOutputAndSignalsMidTransfer)
{
    struct TCase {
        const char* Name;
        int Signal;      // sent once both devices have taken 3 blocks; 0: none
        bool ClosedOut;  // standard output is a pipe nobody reads
        int Status;
        const char* Result;
    };
    // 143 is 128 + 15, the number of SIGTERM. A hang-up or an unread output must not end the run:
    // those rows expect a finished upgrade and status 0.
    const std::vector<TCase> Cases = {
        {"hang-up", SIGHUP, false, 0, "ok"},
        {"closed output", 0, true, 0, "ok"},
        {"hang-up, closed output", SIGHUP, true, 0, "ok"},
        {"SIGTERM", SIGTERM, false, 143, "interrupted"},
    };
    for (const TCase& Case : Cases) {
        // Fresh devices count their blocks from zero; with the counters of the round before, the
        // waits below would be satisfied at once.
        Devices.clear();
        // Paced like a real line, so that the transfer is still going on when the signal is sent.
        // The references stay good while Devices grows, because it holds pointers.
        sim::TSimDevice& A = StartDevice(3, {}, true);
        sim::TSimDevice& B = StartDevice(4, {}, true);
        // The row's index names the log, which works only while Case is a reference into Cases. A
        // log of its own keeps each round's count at two records, as the program appends to a log
        // that exists.
        const std::string Log = Folder + "/" + std::to_string(&Case - Cases.data()) + ".log";
        TFlashProcess Process({"--log", Log, "COM3", "COM4"}, Case.ClosedOut);
        ASSERT_TRUE(A.WaitUntil([](const sim::TSimStatus& S) { return S.Counters.BlocksAccepted >= 3; }, 60s));
        ASSERT_TRUE(B.WaitUntil([](const sim::TSimStatus& S) { return S.Counters.BlocksAccepted >= 3; }, 60s));
        if (Case.Signal)
            Process.Signal(Case.Signal);
        const TFlashResult R = Process.Wait(90s);
        ASSERT_TRUE(R.Ended) << Case.Name;
        EXPECT_EQ(R.Status, Case.Status) << Case.Name << R.Err;
        const std::vector<std::string> Records = LogLines(Log);
        ASSERT_EQ(Records.size(), 2u) << Case.Name;
        for (const std::string& Record : Records) {
            EXPECT_EQ(JsonField(Record, "result"), Case.Result) << Case.Name << Record;
            // Result is a const char*; without the std::string, == would compare addresses instead
            // of text.
            if (std::string(Case.Result) == "interrupted") {
                // The text ends before the block count, which depends on when the signal arrived.
                EXPECT_NE(JsonField(Record, "device_state").find("in its boot loader, "), std::string::npos) << Record;
            }
        }
        if (std::string(Case.Result) == "ok") {
            EXPECT_TRUE(FlashHolds(A, image::BuiltInImage)) << Case.Name;
            EXPECT_TRUE(FlashHolds(B, image::BuiltInImage)) << Case.Name;
        }
        // Released: the ports open again.
        for (const char* Port : {"COM3", "COM4"}) {
            std::unique_ptr<platform::TSerialDevice> Device;
            // Open gives 0 on success. Device is declared inside the loop, so each port is closed
            // again before the next is tried.
            EXPECT_EQ(platform::TSerialDevice::Open(Port, Device), 0) << Case.Name << " " << Port;
        }
        // An ASSERT that fails above leaves this to TearDown. After the last round TearDown stops
        // the same devices again, so Stop has to bear a second call.
        for (auto& Device : Devices)
            Device->Stop();
    }
}

TEST_F(FlashBench, OpenFailuresSayWhyAndWhatToDo)
{
    sim::TSimDevice& Device = StartDevice(3);
    const std::string File = Folder + "/file", Fifo = Folder + "/fifo";
    std::ofstream(File) << "not a port";
    // Nothing opens the other end; a program that waited for it would run into the 60 s limit
    // below and fail the check of R.Ended.
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    Register.Link(5, File);
    Register.Link(6, Folder);
    Register.Link(8, "/dev/null");
    Register.Link(9, Fifo);
    Register.Link(10, Folder + "/gone");
    Register.Link(11, Device.SlavePath());
    struct TCase {
        // COM11 leads to the same line as COM3, so one run names one device twice. COM7 gets no
        // link at all.
        std::vector<std::string> Args;
        std::string Port, Why;
    };
    // The two COM7 rows look for two parts of the output: the reason and the command that mends
    // it.
    const std::vector<TCase> Cases = {
        {{"COM7"}, "COM7", "no register link COM7 in " + Register.Folder},
        {{"COM7"}, "COM7", "'corlith-comports add DEVICE COM7'"},
        {{"COM5"}, "COM5", File + " is a regular file, not a serial device"},
        {{"COM6"}, "COM6", " is a folder, not a serial device"},
        {{"COM8"}, "COM8", "/dev/null is a character device that is not a terminal"},
        {{"COM9"}, "COM9", Fifo + " is a FIFO, not a serial device"},
        {{"COM10"}, "COM10", "COM10 links to " + Folder + "/gone, which is not there"},
        {{"/dev/no-such-tty"}, "/dev/no-such-tty", "/dev/no-such-tty does not exist"},
        {{"COM3", "COM11"}, "COM11", "already open in this program under another name"},
    };
    for (const TCase& Case : Cases) {
        const TFlashResult R = RunFlashProgram(Case.Args, 60s);
        ASSERT_TRUE(R.Ended);
        EXPECT_EQ(R.Status, 1) << R.Out;
        EXPECT_NE(R.Out.find(Case.Port + ": COM: unable to open: "), std::string::npos) << R.Out;
        EXPECT_NE(R.Out.find(Case.Why), std::string::npos) << R.Out;
    }
    // Held by another program: this test holds the line.
    std::unique_ptr<platform::TSerialDevice> Held;
    ASSERT_EQ(platform::TSerialDevice::Open("COM3", Held), 0);
    const TFlashResult R = RunFlashProgram({"COM3"}, 60s);
    // The message names the process holding the port, here this test program itself, so renaming
    // its executable means changing this text.
    EXPECT_NE(R.Out.find("is open in flash_e2e_tests (pid " + std::to_string(::getpid()) + ")"), std::string::npos)
        << R.Out;
}

TEST_F(FlashBench, RecordsTellWhatABenchKeeps)
{
    sim::TSimFaults Refuses;
    // Counted from 0: blocks 0 to 10 are taken and the twelfth is refused, hence the 11 blocks
    // written in the record below.
    Refuses.FailBlock = 11;
    Refuses.FailBlockStatus = 1;
    sim::TSimDevice& Device = StartDevice(3);
    StartDevice(4, Refuses);
    const std::string Image = Folder + "/fw-\xc3\xa9.bin", Log = Folder + "/bench.log";
    std::ofstream(Image, std::ios::binary)
        .write(reinterpret_cast<const char*>(image::BuiltInImage), image::ImageSize);
    const TFlashResult R = RunFlashProgram({"--log", Log, "--image", Image, "COM3", "COM4"});
    ASSERT_TRUE(R.Ended);
    EXPECT_EQ(R.Status, 1) << R.Out;
    const std::vector<std::string> Records = LogLines(Log);
    ASSERT_EQ(Records.size(), 2u);
    for (const std::string& Record : Records) {
        // The records are told apart by port, so the test does not depend on which upgrade ends
        // first.
        const bool Ok = JsonField(Record, "port") == "COM3";
        EXPECT_EQ(JsonField(Record, "device"), Ok ? Device.SlavePath() : Devices[1]->SlavePath());
        EXPECT_EQ(JsonField(Record, "result"), Ok ? "ok" : "failed");
        EXPECT_EQ(JsonField(Record, "blocks"), Ok ? "40" : "11") << Record;
        EXPECT_EQ(JsonField(Record, "device_state"),
                  Ok ? "running its new firmware" : "in its boot loader, 11 of 40 blocks written")
            << Record;
        EXPECT_EQ(JsonField(Record, "image"), Image);
        // A UTC time such as 2026-12-16T14:00:12Z: 10 characters of date, the T, 8 of time and the
        // Z.
        EXPECT_EQ(JsonField(Record, "finished").size(), 20u);
        EXPECT_EQ(JsonField(Record, "tool_version"), CORLITH_VERSION_TEXT);
    }
    // A log that cannot take the record: exit 1 and why.
    const TFlashResult Full = RunFlashProgram({"--log", "/dev/full", "COM3"});
    EXPECT_EQ(Full.Status, 1) << Full.Err;
    EXPECT_NE(Full.Err.find("cannot write the record of COM3 to the log /dev/full: No space left on device"),
              std::string::npos)
        << Full.Err;
}

}  // namespace
