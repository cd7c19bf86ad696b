// corlith-flash, the program, against simulated devices on ptys: whole
// upgrades on one and on several ports, a refused block, a port that does
// not exist, a device that never answers, --json and --log with an image
// file, Ctrl+C mid-transfer, and the command lines it refuses.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <map>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "FlashDevices.h"
#include "SRecordLines.h"
#include "FlashRunner.h"
#include "flash/Sha256.h"
#include "support/TempFolder.h"

namespace {

using namespace flash_test;
using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Result.push_back(Line);
    return Result;
}

// The summary line of Port ("COM3    15.4 s  System Programmed OK").
std::string SummaryOf(const std::string& Out, int Port)
{
    const std::string Name = "COM" + std::to_string(Port) + " ";
    std::string Found;
    for (const std::string& Line : Lines(Out))
        if (Line.rfind(Name, 0) == 0 && Line.find(" s  ") != std::string::npos)
            Found = Line;
    return Found;
}

using FlashProgram = FlashDevicesTest;

// A --trace line taken apart: "   2.310 s COM3 out data mode: Program block
// 17 of 40 at 0xF8000 [10 04 ...]".
struct TTraced {
    double Seconds = -1;
    std::string Port, What;  // What: "out data mode: Program block 17 of 40 at 0xF8000"
    std::string Hex;
};

std::vector<TTraced> TracedFrames(const std::string& Err)
{
    std::vector<TTraced> Result;
    for (const std::string& Line : Lines(Err)) {
        TTraced T;
        std::istringstream In(Line);
        std::string Unit;
        if (!(In >> T.Seconds >> Unit >> T.Port) || Unit != "s")
            continue;
        std::getline(In, T.What);
        const size_t Open = T.What.rfind(" [");
        if (Open == std::string::npos || T.What.back() != ']')
            continue;
        T.Hex = T.What.substr(Open + 2, T.What.size() - Open - 3);
        T.What = T.What.substr(1, Open - 1);
        Result.push_back(T);
    }
    return Result;
}

TEST_F(FlashProgram, OnePortToSuccess)
{
    sim::TSimDevice& Device = StartDevice(3);
    const TFlashResult R = RunFlashProgram({"COM3"});
    ASSERT_TRUE(R.Ended) << R.Out << R.Err;
    EXPECT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_NE(SummaryOf(R.Out, 3).find("System Programmed OK"), std::string::npos) << R.Out;
    // Piped: plain lines as the status changes, in the window's words.
    EXPECT_NE(R.Out.find("COM3: COM: 3\n"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("COM3: READY TO UPGRADE"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("COM3: Flash erase OK\n"), std::string::npos) << R.Out;
    EXPECT_EQ(R.Out.find('\x1b'), std::string::npos);
    EXPECT_TRUE(R.Err.empty()) << R.Err;
    EXPECT_TRUE(FlashHolds(Device, image::BuiltInImage));
    EXPECT_TRUE(Device.StartAppAccepted());
    // Back in command mode at 4800 baud, as the window leaves it.
    EXPECT_TRUE(Device.WaitUntil([](const sim::TSimStatus& S) { return S.Mode == sim::TDeviceMode::dmCommand; }, 5s));
}

TEST_F(FlashProgram, APortNamedByItsDevicePathIsShownByThatPath)
{
    sim::TSimDevice& Device = StartDevice(3);
    const std::string Path = Device.SlavePath();
    const TFlashResult R = RunFlashProgram({Path});
    ASSERT_TRUE(R.Ended) << R.Out << R.Err;
    EXPECT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_NE(R.Out.find(Path + ": COM: " + Path + "\n"), std::string::npos) << R.Out;
    // Not the COM number the path was given inside the program.
    EXPECT_EQ(R.Out.find("COM: 25"), std::string::npos) << R.Out;
    EXPECT_TRUE(FlashHolds(Device, image::BuiltInImage));
}

TEST_F(FlashProgram, TraceShowsEveryFrameBothWaysInOrder)
{
    sim::TSimDevice& Device = StartDevice(3);
    const TFlashResult R = RunFlashProgram({"--trace", "COM3"});
    ASSERT_TRUE(R.Ended) << R.Out << R.Err;
    EXPECT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_TRUE(FlashHolds(Device, image::BuiltInImage));
    const std::vector<TTraced> Frames = TracedFrames(R.Err);
    // Every line on standard error is a whole trace line.
    EXPECT_EQ(Frames.size(), Lines(R.Err).size()) << R.Err;
    std::vector<std::string> What;
    for (size_t I = 0; I < Frames.size(); ++I) {
        EXPECT_EQ(Frames[I].Port, "COM3");
        EXPECT_FALSE(Frames[I].Hex.empty());
        if (I > 0) {
            EXPECT_GE(Frames[I].Seconds, Frames[I - 1].Seconds) << Frames[I].What;
        }
        What.push_back(Frames[I].What);
    }
    ASSERT_FALSE(Frames.empty());
    EXPECT_EQ(Frames[0].Hex, "55 30 3F 02 F6 BC");

    // The way into the boot loader, in this order (a resent command or Poll
    // may come between).
    const std::vector<std::string> Entry = {
        "out command mode: command Start Boot (246)", "in  command mode: reply \"READY TO UPGRADE\"",
        "out command mode: command Upgrade (105)",    "in  command mode: reply \"GOING OFFLINE\"",
        "out data mode: Poll",                         "in  data mode: answer status 0 (OK)",
    };
    size_t At = 0;
    for (const std::string& Step : Entry) {
        while (At < What.size() && What[At] != Step)
            ++At;
        ASSERT_LT(At, What.size()) << "missing: " << Step << "\n" << R.Err;
        ++At;
    }
    // From the erase to Start Application's answer, each request answered
    // before the next goes out.
    std::vector<std::string> Transfer = {"out data mode: Erase Flash", "in  data mode: answer status 0 (OK)"};
    for (int Block = 1; Block <= 40; ++Block) {
        char Address[16];
        std::snprintf(Address, sizeof Address, "0x%X", 0xF4000 + (Block - 1) * 1024);
        Transfer.push_back("out data mode: Program block " + std::to_string(Block) + " of 40 at " + Address);
        Transfer.push_back("in  data mode: answer status 0 (OK)");
    }
    Transfer.push_back("out data mode: Start Application");
    Transfer.push_back("in  data mode: answer status 0 (OK)");
    ASSERT_LE(At + Transfer.size(), What.size()) << R.Err;
    EXPECT_EQ(std::vector<std::string>(What.begin() + long(At), What.begin() + long(At + Transfer.size())), Transfer)
        << R.Err;
    // A Program block shows its head and its length, not its 1,024 data bytes.
    EXPECT_NE(Frames[At + 2].Hex.find(" ... "), std::string::npos) << Frames[At + 2].Hex;
    EXPECT_NE(Frames[At + 2].Hex.find(" bytes)"), std::string::npos) << Frames[At + 2].Hex;
}

TEST_F(FlashProgram, ThreePortsAtOnceOneRefusingABlock)
{
    sim::TSimFaults Refuses;
    Refuses.FailBlock = 5;
    Refuses.FailBlockStatus = 1;
    sim::TSimDevice& A = StartDevice(3);
    sim::TSimDevice& B = StartDevice(4, Refuses);
    sim::TSimDevice& C = StartDevice(5);
    const TFlashResult R = RunFlashProgram({"COM3", "COM4", "COM5"});
    ASSERT_TRUE(R.Ended) << R.Out << R.Err;
    EXPECT_EQ(R.Status, 1) << R.Out;
    EXPECT_NE(SummaryOf(R.Out, 3).find("System Programmed OK"), std::string::npos) << R.Out;
    EXPECT_NE(SummaryOf(R.Out, 4).find("Verify error"), std::string::npos) << R.Out;
    EXPECT_NE(SummaryOf(R.Out, 5).find("System Programmed OK"), std::string::npos) << R.Out;
    EXPECT_TRUE(FlashHolds(A, image::BuiltInImage));
    EXPECT_TRUE(FlashHolds(C, image::BuiltInImage));
    EXPECT_EQ(B.Counters().BlocksAccepted, 5);
    EXPECT_FALSE(B.StartAppAccepted());
}

TEST_F(FlashProgram, PortsThatCannotBeUpgradedSayWhy)
{
    sim::TSimFaults Silent;
    Silent.BootUnanswered = sim::TSimFaults::Always;
    StartDevice(3, Silent);
    Register.Link(7, Register.Folder + "/no-such-tty");
    struct TCase {
        std::vector<std::string> Args;
        int Port;
        std::string Words;
    };
    const std::vector<TCase> Cases = {
        {{"COM7"}, 7, "COM: unable to open"},
        {{"--timeout", "3", "COM3"}, 3, "No result within 3 s; last status: "},
    };
    for (const TCase& Case : Cases) {
        const TFlashResult R = RunFlashProgram(Case.Args, 30s);
        ASSERT_TRUE(R.Ended) << R.Out;
        EXPECT_EQ(R.Status, 1) << R.Out;
        EXPECT_NE(SummaryOf(R.Out, Case.Port).find(Case.Words), std::string::npos) << R.Out;
    }
}

TEST_F(FlashProgram, JsonAndLogWithAnImageFile)
{
    sim::TSimDevice& Device = StartDevice(3);
    const testing_support::TTempFolder Temp("corlith-flash-json");
    ASSERT_FALSE(Temp.Path().empty());
    const std::string Folder = Temp.Path().string();
    std::vector<uint8_t> Image(image::ImageSize);
    for (size_t I = 0; I < Image.size(); ++I)
        Image[I] = static_cast<uint8_t>(I * 31 + 5);
    const std::string ImageFile = Folder + "/fw.bin", LogFile = Folder + "/bench.log";
    std::ofstream(ImageFile, std::ios::binary).write(reinterpret_cast<const char*>(Image.data()), Image.size());
    std::ofstream(LogFile) << "earlier line\n";

    const TFlashResult R = RunFlashProgram({"--json", "--log", LogFile, "--image", ImageFile, "COM3"});
    ASSERT_TRUE(R.Ended) << R.Out << R.Err;
    EXPECT_EQ(R.Status, 0) << R.Out << R.Err;
    // Standard output holds the records only; the display went to stderr.
    const std::vector<std::string> Records = Lines(R.Out);
    ASSERT_EQ(Records.size(), 1u) << R.Out;
    const std::string& Json = Records[0];
    EXPECT_EQ(Json.front(), '{');
    EXPECT_EQ(Json.back(), '}');
    EXPECT_EQ(JsonField(Json, "port"), "COM3");
    EXPECT_EQ(JsonField(Json, "result"), "ok");
    EXPECT_EQ(JsonField(Json, "status"), "System Programmed OK");
    EXPECT_GT(std::stod(JsonField(Json, "seconds")), 0.0);
    EXPECT_EQ(JsonField(Json, "image"), ImageFile);
    EXPECT_EQ(JsonField(Json, "image_sha256"), flash::Sha256Hex(Image.data(), Image.size()));
    EXPECT_EQ(JsonField(Json, "started").size(), 20u);  // 2026-12-16T14:00:00Z
    EXPECT_NE(SummaryOf(R.Err, 3).find("System Programmed OK"), std::string::npos) << R.Err;
    EXPECT_TRUE(FlashHolds(Device, Image.data()));

    std::ifstream Log(LogFile);
    std::stringstream LogText;
    LogText << Log.rdbuf();
    EXPECT_EQ(LogText.str(), "earlier line\n" + Json + "\n");
}

// An S-record image and the firmware expected: the device whose new
// firmware answers FW ID with another text fails, and says what it answered.
TEST_F(FlashProgram, SRecordImageAndTheExpectedFirmware)
{
    sim::TSimOptions Old;
    Old.ComNumber = 3;
    Old.FwIdText = "FW 1.0";
    sim::TSimDevice& A = StartDevice(Old);
    sim::TSimDevice& B = StartDevice(4);  // answers "FW 2.07"
    const testing_support::TTempFolder Temp("corlith-flash-srec");
    ASSERT_FALSE(Temp.Path().empty());
    const std::string ImageFile = Temp.Path().string() + "/fw.mot";
    const std::vector<uint8_t> Image(image::BuiltInImage, image::BuiltInImage + image::ImageSize);
    {
        std::ofstream Out(ImageFile, std::ios::binary);
        for (const std::string& Line : SRecordLines(Image, 16))
            Out << Line << "\r\n";
    }
    const TFlashResult R = RunFlashProgram({"--json", "--expect-fw", "FW 2.07", "--image", ImageFile, "COM3", "COM4"});
    ASSERT_TRUE(R.Ended) << R.Out << R.Err;
    EXPECT_EQ(R.Status, 1) << R.Out << R.Err;
    std::map<std::string, std::string> Records;
    for (const std::string& Line : Lines(R.Out))
        Records[JsonField(Line, "port")] = Line;
    ASSERT_EQ(Records.size(), 2u) << R.Out;
    const std::string& Old3 = Records["COM3"];
    EXPECT_EQ(JsonField(Old3, "result"), "failed") << Old3;
    EXPECT_EQ(JsonField(Old3, "status"), "the device answered FW ID \"FW 1.0\", expected \"FW 2.07\"") << Old3;
    EXPECT_EQ(JsonField(Old3, "fw_id_reply"), "FW 1.0") << Old3;
    const std::string& New4 = Records["COM4"];
    EXPECT_EQ(JsonField(New4, "result"), "ok") << New4;
    EXPECT_EQ(JsonField(New4, "fw_id_reply"), "FW 2.07") << New4;
    for (const std::string& Record : {Old3, New4}) {
        EXPECT_EQ(JsonField(Record, "image_format"), "s-record") << Record;
        EXPECT_EQ(JsonField(Record, "image_sha256"), flash::Sha256Hex(Image.data(), Image.size())) << Record;
    }
    EXPECT_NE(SummaryOf(R.Err, 3).find("the device answered FW ID \"FW 1.0\", expected \"FW 2.07\""),
              std::string::npos)
        << R.Err;
    // Both got the image from the S-record file.
    EXPECT_TRUE(FlashHolds(A, Image.data()));
    EXPECT_TRUE(FlashHolds(B, Image.data()));
}

// --expect-fw against whole replies, with what a bench meets: a version
// file written on Windows (a CR after the argument), a device that ends its
// reply with a CR, a device whose reply holds control characters, and an
// argument with a line break that would forge a line of success.
TEST_F(FlashProgram, ExpectedFirmwareIsTheWholeReplyAndShownEscaped)
{
    sim::TSimOptions CrDevice;
    CrDevice.ComNumber = 3;
    CrDevice.FwIdText = "FW 2.07\r";
    StartDevice(CrDevice);
    sim::TSimOptions Noisy;
    Noisy.ComNumber = 4;
    Noisy.FwIdText = "FW\x1b[2J\r\n2.07\x07";
    StartDevice(Noisy);
    sim::TSimOptions Longer;
    Longer.ComNumber = 5;
    Longer.FwIdText = "FW 2.07 b00";
    StartDevice(Longer);
    const TFlashResult R = RunFlashProgram({"-v", "--expect-fw", "FW 2.07\r", "COM3", "COM4", "COM5"});
    ASSERT_TRUE(R.Ended) << R.Out << R.Err;
    EXPECT_EQ(R.Status, 1) << R.Out << R.Err;
    EXPECT_NE(SummaryOf(R.Out, 3).find("System Programmed OK"), std::string::npos) << R.Out;
    EXPECT_NE(SummaryOf(R.Out, 4).find("the device answered FW ID \"FW\\x1B[2J\\r\\n2.07\\x07\", expected \"FW 2.07\""),
              std::string::npos)
        << R.Out;
    EXPECT_NE(SummaryOf(R.Out, 5).find("the device answered FW ID \"FW 2.07 b00\", expected \"FW 2.07\""),
              std::string::npos)
        << R.Out;
    // No byte of the device's reaches the terminal raw: every line is a
    // port's line, with no control character.
    for (const std::string& Text : {R.Out, R.Err})
        EXPECT_EQ(Text.find_first_of("\r\x1b\x07"), std::string::npos) << Text;

    // The expected text's line break cannot end the line and forge one.
    const TFlashResult Forged = RunFlashProgram({"--expect-fw", "2.07\nCOM3: System Programmed OK", "COM3"});
    ASSERT_TRUE(Forged.Ended) << Forged.Out << Forged.Err;
    EXPECT_EQ(Forged.Status, 1) << Forged.Out << Forged.Err;
    for (const std::string& Line : Lines(Forged.Out + Forged.Err))
        EXPECT_EQ(Line.rfind("COM3: System Programmed OK", 0), std::string::npos) << Forged.Out << Forged.Err;
    EXPECT_NE(SummaryOf(Forged.Out, 3).find("expected \"2.07\\nCOM3: System Programmed OK\""), std::string::npos)
        << Forged.Out;
}

// An application that sends "NUM_PAIRED_DEV_RESP" and "BT_STATUS_RESP" on
// its own before every reply: neither is taken for its answer to FW ID.
TEST_F(FlashProgram, StatusRepliesAreNoAnswerToFwId)
{
    sim::TSimFaults Unsolicited;
    Unsolicited.Unsolicited = true;
    sim::TSimDevice& Device = StartDevice(3, Unsolicited);
    const TFlashResult R = RunFlashProgram({"--json", "--expect-fw", "FW 2.07", "COM3"});
    ASSERT_TRUE(R.Ended) << R.Out << R.Err;
    EXPECT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_EQ(JsonField(R.Out, "result"), "ok") << R.Out;
    EXPECT_EQ(JsonField(R.Out, "status"), "System Programmed OK") << R.Out;
    EXPECT_EQ(JsonField(R.Out, "fw_id_reply"), "FW 2.07") << R.Out;
    EXPECT_TRUE(FlashHolds(Device, image::BuiltInImage));
}

// --image - whose writer holds the pipe open and writes nothing is given
// up with a message, as a FIFO is.
TEST(FlashImageInput, SilentStandardInputIsGivenUp)
{
    const testing_support::TTempFolder Temp("corlith-flash-stdin");
    ASSERT_FALSE(Temp.Path().empty());
    const std::string ErrFile = Temp.Path().string() + "/err";
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        ::dup2(Pipe[0], 0);
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        const int Null = ::open("/dev/null", O_WRONLY);
        ::dup2(Null, 1);
        const int Err = ::open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(Err, 2);
        ::execl(CORLITH_FLASH_PROGRAM, CORLITH_FLASH_PROGRAM, "--image", "-", "COM3", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(Pipe[0]);
    // The writer stays; the program must end by itself (within its bound).
    int Status = 0;
    pid_t Ended = 0;
    for (int I = 0; I < 600 && Ended == 0; ++I) {
        Ended = ::waitpid(Pid, &Status, WNOHANG);
        if (Ended == 0)
            std::this_thread::sleep_for(100ms);
    }
    if (Ended == 0) {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &Status, 0);
    }
    ::close(Pipe[1]);
    ASSERT_EQ(Ended, Pid) << "still waiting for standard input";
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 2);
    std::ifstream In(ErrFile);
    std::stringstream Err;
    Err << In.rdbuf();
    EXPECT_EQ(Err.str(), "corlith-flash: nothing came from the image standard input for 10 s; start the program that "
                         "writes it first\n");
}

TEST_F(FlashProgram, ClosedStandardOutputAndErrorLeaveTheLogToTheRecords)
{
    sim::TSimDevice& Device = StartDevice(3);
    const testing_support::TTempFolder Temp("corlith-flash-closed");
    ASSERT_FALSE(Temp.Path().empty());
    const std::string LogFile = Temp.Path().string() + "/run.log";
    TFlashProcess Process({"--verbose", "--log", LogFile, "COM3"}, TClosedStandardOutput{});
    const TFlashResult R = Process.Wait(90s);
    ASSERT_TRUE(R.Ended);
    EXPECT_EQ(R.Status, 0);
    EXPECT_TRUE(FlashHolds(Device, image::BuiltInImage));
    std::ifstream Log(LogFile);
    std::stringstream LogText;
    LogText << Log.rdbuf();
    // One record, and nothing of the progress that standard output would have had.
    const std::vector<std::string> Records = Lines(LogText.str());
    ASSERT_EQ(Records.size(), 1u) << LogText.str();
    EXPECT_EQ(JsonField(Records[0], "result"), "ok") << Records[0];
}

TEST_F(FlashProgram, ALogThatNobodyReadsIsGivenUpWithinItsBound)
{
    const testing_support::TTempFolder Temp("corlith-flash-fifo");
    ASSERT_FALSE(Temp.Path().empty());
    const std::string Fifo = Temp.Path().string() + "/log.fifo";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const TFlashResult R = RunFlashProgram({"--log", Fifo, "COM3"}, 40s);
    ASSERT_TRUE(R.Ended) << "the open of the log hung";
    EXPECT_EQ(R.Status, 2);
    EXPECT_NE(R.Err.find("corlith-flash: cannot open the log " + Fifo +
                         ": it is a FIFO that no program read within 10 s; start the program that reads it first"),
              std::string::npos)
        << R.Err;
}

TEST_F(FlashProgram, CtrlCMidTransferEndsEveryUpgradeWith130)
{
    sim::TSimDevice& A = StartDevice(3, {}, true);
    sim::TSimDevice& B = StartDevice(4, {}, true);
    TFlashProcess Process({"COM3", "COM4"});
    ASSERT_TRUE(A.WaitUntil([](const sim::TSimStatus& S) { return S.Counters.BlocksAccepted >= 3; }, 60s));
    ASSERT_TRUE(B.WaitUntil([](const sim::TSimStatus& S) { return S.Counters.BlocksAccepted >= 3; }, 60s));
    Process.Interrupt();
    const TFlashResult R = Process.Wait(20s);
    ASSERT_TRUE(R.Ended) << R.Out;
    EXPECT_EQ(R.Status, 130) << R.Out << R.Err;
    for (const auto& [Port, Device] : {std::pair<int, sim::TSimDevice*>{3, &A}, {4, &B}}) {
        const std::string Line = SummaryOf(R.Out, Port);
        const std::string Lead = "Interrupted: the device is in its boot loader, ";
        const size_t At = Line.find(Lead);
        ASSERT_NE(At, std::string::npos) << R.Out;
        EXPECT_NE(Line.find("; its firmware is incomplete, run the upgrade again"), std::string::npos) << R.Out;
        // The counts match the line: the blocks the device answered, and the
        // one it took whose answer had not come back.
        const int Written = std::stoi(Line.substr(At + Lead.size()));
        EXPECT_NE(Line.find(std::to_string(Written) + " of 40 blocks written"), std::string::npos) << Line;
        const int Taken = Device->Counters().BlocksAccepted;
        EXPECT_TRUE(Taken == Written || Taken == Written + 1) << Taken << " taken: " << Line;
        if (Taken == Written + 1) {
            EXPECT_NE(Line.find(", block " + std::to_string(Taken) + " sent, not confirmed"), std::string::npos)
                << Line;
        }
    }
    // Interrupted mid-transfer: neither device got the whole image.
    EXPECT_LT(A.Counters().BlocksAccepted, 40);
    EXPECT_LT(B.Counters().BlocksAccepted, 40);
    EXPECT_FALSE(A.StartAppAccepted());
}

// A device that vanishes with block 7 out (it takes the block, its answer
// is lost, its line goes): the records count the block as sent and not
// confirmed, and say where the device was last heard, not where it is.
TEST_F(FlashProgram, AVanishedDeviceKeepsItsBlockInFlight)
{
    sim::TSimFaults Vanishing;
    Vanishing.LoseAnswerOn = sim::TFaultTarget::ftBlock;
    Vanishing.LoseAnswerBlock = 6;  // block 7
    Vanishing.VanishAfterBlock = 6;
    const std::string Lost = "6 of 40 blocks written, block 7 sent, not confirmed";
    struct TRow {
        const char* Name;
        bool CtrlC;  // false: the time-out ends it, the program waiting for the line
    };
    for (const TRow& Row : {TRow{"time-out", false}, TRow{"Ctrl+C", true}}) {
        SCOPED_TRACE(Row.Name);
        sim::TSimDevice& Device = StartDevice(3, Vanishing);
        TFlashProcess Process(Row.CtrlC ? std::vector<std::string>{"--json", "COM3"}
                                        : std::vector<std::string>{"--json", "--timeout", "10", "COM3"});
        ASSERT_TRUE(Device.WaitUntil([](const sim::TSimStatus& S) { return S.Counters.Vanishes == 1; }, 60s));
        if (Row.CtrlC)
            Process.Interrupt();
        const TFlashResult R = Process.Wait(60s);
        ASSERT_TRUE(R.Ended) << R.Out << R.Err;
        EXPECT_EQ(Device.Counters().BlocksAccepted, 7);
        EXPECT_EQ(JsonField(R.Out, "blocks"), "6") << R.Out;
        const std::string State = JsonField(R.Out, "device_state");
        if (Row.CtrlC) {
            // Before or after the program saw the line go, block 7 counts.
            EXPECT_NE(State.find(Lost), std::string::npos) << R.Out;
        } else {
            EXPECT_EQ(JsonField(R.Out, "result"), "timeout") << R.Out;
            EXPECT_EQ(State, "not known since the line was lost; last heard in its boot loader, " + Lost) << R.Out;
        }
        EXPECT_NE(SummaryOf(R.Err, 3).find(Lost), std::string::npos) << R.Err;
        Device.Stop();
        Devices.clear();
    }
}

// The rate the pty's termios holds now: what the program last set on the line.
speed_t LineSpeed(const std::string& SlavePath)
{
    const int Fd = ::open(SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios Tio{};
    const bool Read = Fd >= 0 && ::tcgetattr(Fd, &Tio) == 0;
    if (Fd >= 0)
        ::close(Fd);
    return Read ? ::cfgetospeed(&Tio) : B0;
}

TEST_F(FlashProgram, AGivenUpPortIsLeftAtTheRateTheDeviceWasLastHeardAt)
{
    // An application that never goes offline: the program asks it, then
    // polls at 38400 for a boot loader that never comes.
    sim::TSimFaults NeverOffline;
    NeverOffline.UpgradeUnanswered = sim::TSimFaults::Always;
    struct TRow {
        const char* Name;
        int Signal;  // 0: the time-out ends it
        std::vector<std::string> Args;
        const char* Result;
    };
    const std::vector<TRow> Rows = {
        {"Ctrl+C", SIGINT, {"--json", "COM3"}, "interrupted"},
        {"SIGTERM", SIGTERM, {"--json", "COM3"}, "interrupted"},
        {"time-out", 0, {"--json", "--timeout", "15", "COM3"}, "timeout"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        sim::TSimDevice& Device = StartDevice(3, NeverOffline, true);
        TFlashProcess Process(Row.Args);
        // The program polls at the boot loader's rate: the device has seen its bytes come at 38400.
        ASSERT_TRUE(Device.WaitUntil([](const sim::TSimStatus& S) { return S.LineBaud == 38400; }, 60s));
        if (Row.Signal)
            Process.Signal(Row.Signal);
        const TFlashResult R = Process.Wait(60s);
        ASSERT_TRUE(R.Ended) << R.Out << R.Err;
        EXPECT_EQ(JsonField(R.Out, "result"), Row.Result) << R.Out;
        EXPECT_EQ(JsonField(R.Out, "device_state"), "in its application") << R.Out;
        EXPECT_EQ(LineSpeed(Device.SlavePath()), B4800);
        EXPECT_EQ(Device.Mode(), sim::TDeviceMode::dmCommand);
        Device.Stop();
        Devices.clear();
    }
}

TEST_F(FlashProgram, CommandLinesAndFilesItCannotUse)
{
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        std::string Out, Err;
    };
    const std::vector<TCase> Cases = {
        {{"--version"}, 0, "corlith-flash 2.07 b01\n", ""},
        {{"--help"}, 0, "Usage: corlith-flash [options] PORT [PORT ...]", ""},
        {{"-V"}, 0, "corlith-flash 2.07 b01\n", ""},
        {{"--quiet", "--trace", "COM3"}, 2, "", "--quiet and --trace cannot go together"},
        {{"--log", "COM2", "COM3"}, 2, "", "--log needs a value, and 'COM2' is a port; write --log=COM2"},
        {{"--image", "-", "COM3"}, 2, "", "the image standard input is 0 bytes"},
        {{"LPT1"}, 2, "", "nor a device path such as /dev/ttyUSB0"},
        {{"--list", "COM3"}, 2, "", "corlith-flash: --list lists the ports and does nothing else; 'COM3' cannot go"},
        {{"--log", "/dev/full", "--list"}, 2, "", "'--log' cannot go with it"},
        {{}, 2, "", "corlith-flash: no COM port named\nTry 'corlith-flash --help'.\n"},
        {{"--baud", "9600", "COM3"}, 2, "", "--baud takes 4800 or 38400, not '9600'"},
        {{"--image", "/nonexistent/fw.bin", "COM3"}, 2, "",
         "corlith-flash: cannot read the image /nonexistent/fw.bin: No such file or directory"},
        {{"--log", "/nonexistent/dir/bench.log", "COM3"}, 2, "",
         "corlith-flash: cannot open the log /nonexistent/dir/bench.log: No such file or directory"},
    };
    for (const TCase& Case : Cases) {
        const TFlashResult R = RunFlashProgram(Case.Args, 10s);
        ASSERT_TRUE(R.Ended);
        EXPECT_EQ(R.Status, Case.Status) << R.Err;
        EXPECT_NE(R.Out.find(Case.Out), std::string::npos) << R.Out;
        EXPECT_NE(R.Err.find(Case.Err), std::string::npos) << R.Err;
    }
}

}  // namespace
