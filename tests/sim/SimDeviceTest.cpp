/*
 * Drives the simulated device from a client on its pty and checks both the bytes that come back
 * and the counters, mode and flash that the device reports. In command mode it talks at 4800 baud;
 * the upgrade command moves it to data mode at 38400, where it takes poll, erase, program and
 * start requests until an accepted start returns it to command mode. Tests call StartDevice first,
 * then Connect, and GoToDataMode where they need data mode. The device changes state on its own
 * time, so changes that may trail an answer are awaited with WaitFor.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include <sys/stat.h>

#include "SimTestPort.h"

namespace sim::test {
namespace {

// Kept as literal bytes, so tests that compare with it do not lean on BuildReply.
const TBytes kReady{0x55, 0x3F, 0x30, 0x13, 0x5D, 0x00, 0x52, 0x45, 0x41, 0x44, 0x59, 0x20,
                    0x54, 0x4F, 0x20, 0x55, 0x50, 0x47, 0x52, 0x41, 0x44, 0x45, 0x94};
const TBytes kOffline{0x55, 0x3F, 0x30, 0x10, 0x5D, 0x00, 0x47, 0x4F, 0x49, 0x4E,
                      0x47, 0x20, 0x4F, 0x46, 0x46, 0x4C, 0x49, 0x4E, 0x45, 0xC8};
const TBytes kBootCommand{0x55, 0x30, 0x3F, 0x02, 0xF6, 0xBC};
const TBytes kUpgradeCommand{0x55, 0x30, 0x3F, 0x02, 0x69, 0x2F};

class SimDevice : public SimFixture {};

TEST_F(SimDevice, RegistersItsLinkAndRemovesItOnStop)
{
    StartDevice();
    const std::string Link = FFolder + "/COM7";
    EXPECT_EQ(Device->LinkPath(), Link);
    EXPECT_EQ(std::filesystem::read_symlink(Link).string(), Device->SlavePath());
    EXPECT_TRUE(Device->Status().Present);
    Device->Stop();
    EXPECT_FALSE(std::filesystem::is_symlink(Link));
    EXPECT_FALSE(Device->Status().Present);
}

// Covers three cases: a link whose target does not exist is replaced, one with an existing target
// raises ESim and stays as it was, and ReplaceLiveLink overrides that refusal.
TEST_F(SimDevice, ReplacesADanglingLinkButNotALiveOne)
{
    const std::string Link = FFolder + "/COM7";
    std::filesystem::create_symlink("/dev/pts/no-such-pty", Link);
    StartDevice();
    EXPECT_EQ(std::filesystem::read_symlink(Link).string(), Device->SlavePath());
    // Destroying the device takes its link away; if it stayed, create_symlink below would throw
    // because the name exists.
    Device.reset();

    std::filesystem::create_symlink("/dev/null", Link);
    try {
        StartDevice();
        FAIL() << "a live link was replaced";
    } catch (const ESim& E) {
        EXPECT_EQ(E.Message(), "cannot register COM7: it is in use by /dev/null");
    }
    EXPECT_EQ(std::filesystem::read_symlink(Link).string(), "/dev/null");

    TSimOptions Force;
    Force.ReplaceLiveLink = true;
    StartDevice(Force);
    EXPECT_EQ(std::filesystem::read_symlink(Link).string(), Device->SlavePath());
}

// The link is swapped while the device runs, as if something else had taken COM7. Stop may remove
// only a link that still leads to its own pty.
TEST_F(SimDevice, LeavesALinkThatIsNoLongerItsOwn)
{
    StartDevice();
    const std::string Link = FFolder + "/COM7";
    std::filesystem::remove(Link);
    std::filesystem::create_symlink("/dev/null", Link);
    Device->Stop();
    EXPECT_EQ(std::filesystem::read_symlink(Link).string(), "/dev/null");
}

TEST_F(SimDevice, AnswersTheBootCommand)
{
    StartDevice();
    auto Port = Connect();
    ASSERT_TRUE(Port->Write(kBootCommand));
    EXPECT_EQ(Port->Read(kReady.size()), kReady);
    EXPECT_EQ(Device->Counters().BootCommands, 1);
    // Answering the boot command does not leave command mode; that takes kUpgradeCommand.
    EXPECT_EQ(Device->Mode(), TDeviceMode::dmCommand);
    EXPECT_EQ(Device->Status().LineBaud, 4800);
}

TEST_F(SimDevice, AnswersFwIdAndIgnoresBadCommands)
{
    StartDevice();
    auto Port = Connect();
    // Only the last byte differs from kBootCommand (BD for BC), so the frame counts as bad and not
    // as a boot command.
    ASSERT_TRUE(Port->Write({0x55, 0x30, 0x3F, 0x02, 0xF6, 0xBD}));  // bad checksum
    ASSERT_TRUE(Port->Write({0x55, 0x30, 0x3F, 0x02, 0x03, 0xC9}));
    // A reply is its text plus 7 bytes: "FW 2.07" has 7 characters, which gives 14.
    EXPECT_EQ(Port->Read(14), BuildReply("FW 2.07"));
    // Silence after the one reply shows that the bad frame got no answer.
    EXPECT_TRUE(Port->ReadQuiet().empty());
    EXPECT_EQ(Device->Counters().BadFrames, 1);
    EXPECT_EQ(Device->Counters().BootCommands, 0);
}

TEST_F(SimDevice, UpgradeCommandStartsTheBootLoader)
{
    StartDevice();
    auto Port = Connect();
    ASSERT_TRUE(Port->Write(kUpgradeCommand));
    EXPECT_EQ(Port->Read(kOffline.size()), kOffline);
    // The client can have the whole answer before the device has changed mode, so the mode is
    // awaited rather than checked at once.
    EXPECT_TRUE(WaitFor([](const TSimStatus& S) { return S.Mode == TDeviceMode::dmData; }));
    EXPECT_EQ(Device->DeviceBaud(), 38400);
}

TEST_F(SimDevice, IgnoresBytesAtAnotherRate)
{
    StartDevice();
    auto Port = Connect(B9600);
    ASSERT_TRUE(Port->Write(kBootCommand));
    EXPECT_TRUE(Port->ReadQuiet().empty());
    // All 6 bytes of the command count as garbage, and none of them reaches the command parser as
    // a frame.
    EXPECT_EQ(Device->Counters().GarbageBytes, 6);
    EXPECT_EQ(Device->Counters().BootCommands, 0);

    // In data mode a poll at 4800 is garbage too.
    Port->SetBaud(B4800);
    GoToDataMode(*Port);
    // GoToDataMode leaves the client at 38400, so the rate is turned back to get the mismatch.
    Port->SetBaud(B4800);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqPoll)));
    EXPECT_TRUE(Port->ReadQuiet().empty());
    EXPECT_EQ(Device->Counters().Polls, 0);
    Port->SetBaud(B38400);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqPoll)));
    EXPECT_EQ(Port->Read(9), Response(ReqPoll, StatusOk));
}

TEST_F(SimDevice, ReadsEachFrameAtTheRateOnTheLineAsItCrossed)
{
    // A request that arrives while the device holds an answer back was sent
    // at 38400: a rate turned after it had crossed does not reach back to it.
    TSimFaults Faults;
    // The delay opens a window in which the second request arrives while the first answer is still
    // held back.
    Faults.ResponseDelay = 300ms;
    StartDevice(Faults);
    auto Port = Connect();
    GoToDataMode(*Port);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqPoll)));
    // Polls counts the request before its answer is sent; waiting for it puts the next write
    // inside the delay.
    ASSERT_TRUE(WaitFor([](const TSimStatus& S) { return S.Counters.Polls == 1; }));
    ASSERT_TRUE(Port->Write(ShortRequest(ReqPoll)));
    // A short request is 8 bytes, 80 bits with start and stop bits, and 80 / 38400 is about 2.1
    // ms.
    std::this_thread::sleep_for(50ms);  // well past its 2 ms on the line
    Port->SetBaud(B4800);
    EXPECT_TRUE(WaitFor([](const TSimStatus& S) { return S.Counters.Polls == 2; }));
    EXPECT_EQ(Device->Counters().GarbageBytes, 0);
    EXPECT_EQ(Port->Read(18).size(), 18u);  // both answers: the device is idle again

    // A request whose rate turns while it is still on the line is garbage.
    Port->SetBaud(B38400);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqPoll)));
    // Follows the write directly, so the rate changes within those 2 ms.
    Port->SetBaud(B4800);
    EXPECT_TRUE(WaitFor([](const TSimStatus& S) { return S.Counters.GarbageBytes > 0; }));
    EXPECT_EQ(Device->Counters().Polls, 2);
}

TEST_F(SimDevice, AnswersPollAndErase)
{
    StartDevice();
    auto Port = Connect();
    GoToDataMode(*Port);
    // Both requests are literal bytes, which checks the wire form independently of ShortRequest.
    ASSERT_TRUE(Port->Write({0x10, 0x04, 0x04, 0x00, 0x01, 0x05, 0x10, 0x05}));
    EXPECT_EQ(Port->Read(9), Response(ReqPoll, StatusOk));
    ASSERT_TRUE(Port->Write({0x10, 0x04, 0x04, 0x00, 0x02, 0x06, 0x10, 0x05}));
    EXPECT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    const auto C = Device->Counters();
    EXPECT_EQ(C.Polls, 1);
    EXPECT_EQ(C.Erases, 1);
    // Erased flash reads as 0xFF throughout.
    EXPECT_EQ(Device->Flash(), std::vector<uint8_t>(FlashSize, 0xFF));
}

TEST_F(SimDevice, ProgramsFortyBlocksAndStartsTheApplication)
{
    const std::string FlashFile = FFolder + "/flash.bin";
    TSimOptions Options;
    Options.FlashOut = FlashFile;
    StartDevice(Options);
    auto Port = Connect();
    GoToDataMode(*Port);

    std::vector<uint8_t> Image(FlashSize);
    // The fixed seed gives the same image on every run, so a failure can be repeated. About one
    // byte in five becomes 0x10, the DLE that has to be stuffed inside a frame.
    std::mt19937 Random(7);
    for (auto& B : Image)
        B = static_cast<uint8_t>(Random() % 5 == 0 ? 0x10 : Random());  // plenty of bytes to stuff

    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    // Blocks go up from FlashBase without gaps, since the device refuses one that is out of order.
    // The ASSERTs stop at the first refusal, as every later block would fail because of it.
    for (size_t K = 0; K < FlashBlocks; ++K) {
        ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + K * BlockDataSize, Image.data() + K * BlockDataSize)));
        ASSERT_EQ(Port->Read(9), Response(ReqProgram, StatusOk)) << "block " << K;
    }
    ASSERT_TRUE(Port->Write(ShortRequest(ReqStartApplication)));
    EXPECT_EQ(Port->Read(9), Response(ReqStartApplication, StatusOk));

    EXPECT_TRUE(WaitFor([](const TSimStatus& S) { return S.Mode == TDeviceMode::dmCommand; }));
    EXPECT_TRUE(Device->StartAppAccepted());
    EXPECT_EQ(Device->Counters().BlocksAccepted, 40);
    EXPECT_EQ(Device->Flash(), Image);
    // Read only after the return to command mode, by which time the file has to be complete.
    std::ifstream In(FlashFile, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {}), Image);

    // Back in the application at 4800 baud.
    Port->SetBaud(B4800);
    ASSERT_TRUE(Port->Write(kBootCommand));
    EXPECT_EQ(Port->Read(kReady.size()), kReady);
}

// As a device whose upgrade was cut off: the boot loader at 38400 baud,
// nothing erased, until an accepted Start Application starts the application.
TEST_F(SimDevice, StartsInTheBootLoaderWhenTold)
{
    TSimOptions Options;
    Options.StartInBootLoader = true;
    StartDevice(Options);
    EXPECT_EQ(Device->Mode(), TDeviceMode::dmData);
    EXPECT_EQ(Device->DeviceBaud(), 38400);
    auto Port = Connect(B4800);
    ASSERT_TRUE(Port->Write(kBootCommand));
    EXPECT_TRUE(Port->ReadQuiet().empty());
    EXPECT_EQ(Device->Counters().GarbageBytes, 6);
    EXPECT_EQ(Device->Counters().BootCommands, 0);

    Port->SetBaud(B38400);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqPoll)));
    EXPECT_EQ(Port->Read(9), Response(ReqPoll, StatusOk));
    ASSERT_TRUE(Port->Write(ShortRequest(ReqStartApplication)));
    // Nothing has been erased or programmed yet, so the start is refused and the device stays in
    // the boot loader at 38400.
    EXPECT_EQ(Port->Read(9), Response(ReqStartApplication, StatusFail));
    EXPECT_EQ(Device->Mode(), TDeviceMode::dmData);

    // All blocks carry the same data: what counts here is that every address is filled, which
    // makes the later start acceptable.
    const std::vector<uint8_t> Data(BlockDataSize, 0x2B);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    for (size_t K = 0; K < FlashBlocks; ++K) {
        ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + K * BlockDataSize, Data.data())));
        ASSERT_EQ(Port->Read(9), Response(ReqProgram, StatusOk)) << "block " << K;
    }
    ASSERT_TRUE(Port->Write(ShortRequest(ReqStartApplication)));
    EXPECT_EQ(Port->Read(9), Response(ReqStartApplication, StatusOk));
    EXPECT_TRUE(WaitFor([](const TSimStatus& S) { return S.Mode == TDeviceMode::dmCommand; }));
    EXPECT_EQ(Device->DeviceBaud(), 4800);
    Port->SetBaud(B4800);
    ASSERT_TRUE(Port->Write(kBootCommand));
    EXPECT_EQ(Port->Read(kReady.size()), kReady);
}

TEST_F(SimDevice, RejectsBadBlocksAndAnIncompleteImage)
{
    StartDevice();
    auto Port = Connect();
    GoToDataMode(*Port);
    const std::vector<uint8_t> Data(BlockDataSize, 0x5A);

    // Before any erase, out of order, with a broken checksum, with a lone DLE.
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase, Data.data())));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusFail));
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    // The second block's address, sent while the device expects the first.
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + BlockDataSize, Data.data())));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusFail));
    TBytes Broken = ProgramRequest(FlashBase, Data.data());
    // The checksum sits just before the two closing bytes, hence the third byte from the end.
    Broken[Broken.size() - 3] ^= 0x01;  // the checksum
    ASSERT_TRUE(Port->Write(Broken));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusFail));
    TBytes LoneDle = ProgramRequest(FlashBase, Data.data());
    // The data is 0x5A throughout, so this 0x10 has no second 0x10 after it and is not a stuffed
    // byte.
    LoneDle[20] = 0x10;
    ASSERT_TRUE(Port->Write(LoneDle));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusFail));

    // One good block is not a whole image.
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase, Data.data())));
    // The first block is accepted after three refusals since the erase: a rejected block neither
    // moves the expected address nor calls for a new erase.
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
    ASSERT_TRUE(Port->Write(ShortRequest(ReqStartApplication)));
    EXPECT_EQ(Port->Read(9), Response(ReqStartApplication, StatusFail));
    EXPECT_EQ(Device->Mode(), TDeviceMode::dmData);
    EXPECT_FALSE(Device->StartAppAccepted());
    // One each for the missing erase, the wrong order, the checksum and the lone DLE.
    EXPECT_EQ(Device->Counters().BlocksRejected, 4);

    // A bad short request gets no answer, an unknown type a command error.
    ASSERT_TRUE(Port->Write({0x10, 0x04, 0x04, 0x00, 0x01, 0x07, 0x10, 0x05}));
    EXPECT_TRUE(Port->ReadQuiet().empty());
    ASSERT_TRUE(Port->Write(ShortRequest(9)));
    EXPECT_EQ(Port->Read(9), Response(9, StatusCmdError));
}

// The inner scope ends the first client before the second connects. On Linux a pty master can
// report an error while no slave is open, and the device has to keep serving after that.
TEST_F(SimDevice, ServesAToolThatReopensThePort)
{
    StartDevice();
    {
        auto Port = Connect();
        ASSERT_TRUE(Port->Write(kBootCommand));
        ASSERT_EQ(Port->Read(kReady.size()), kReady);
    }
    auto Again = Connect();
    ASSERT_TRUE(Again->Write(kBootCommand));
    EXPECT_EQ(Again->Read(kReady.size()), kReady);
    EXPECT_EQ(Device->Counters().BootCommands, 2);
}

TEST_F(SimDevice, SendsRepliesOnRequestAndTracesFrames)
{
    const std::string TraceFile = FFolder + "/trace.txt";
    TSimOptions Options;
    Options.TraceFile = TraceFile;
    StartDevice(Options);
    auto Port = Connect();
    // Sent without any command from the client. The text has 14 characters, so 21 bytes are read.
    Device->SendReply("BT_STATUS_RESP");
    EXPECT_EQ(Port->Read(21), BuildReply("BT_STATUS_RESP"));
    ASSERT_TRUE(Port->Write(kBootCommand));
    ASSERT_EQ(Port->Read(kReady.size()), kReady);
    // Stopping first makes sure that the trace is completely written before it is read.
    Device->Stop();
    std::ifstream In(TraceFile);
    const std::string Trace((std::istreambuf_iterator<char>(In)), {});
    EXPECT_NE(Trace.find("in  command CmdStartBoot  [55 30 3F 02 F6 BC]"), std::string::npos) << Trace;
    EXPECT_NE(Trace.find("out reply \"READY TO UPGRADE\"  [55 3F 30 13"), std::string::npos) << Trace;
}

}  // namespace
}  // namespace sim::test
