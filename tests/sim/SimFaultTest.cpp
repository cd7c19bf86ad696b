/*
 * Runs a simulated device with chosen faults and checks byte for byte what a tool at the other end
 * of its serial line gets back. Text descriptions are parsed into a TSimFaults, which the device
 * takes at its start or later through SetFaults. A test then writes commands at 4800 baud, or
 * requests at 38400 baud once GoToDataMode has brought up the boot loader, and compares the
 * answers. Where an answer is missing, it waits on the device's status or listens for silence. In
 * the table tests each row starts a device of its own and closes the port before dropping it.
 */
#include <cerrno>
#include <fstream>
#include <iterator>

#include "SimTestPort.h"

namespace sim::test {
namespace {

const TBytes kReady = BuildReply("READY TO UPGRADE");
const TBytes kOffline = BuildReply("GOING OFFLINE");

// Appends the parts in the order given. The list holds copies, so a caller may join a buffer with
// something new and assign the result to the same buffer.
TBytes Join(std::initializer_list<TBytes> Parts)
{
    TBytes Out;
    for (const auto& P : Parts)
        Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

// Swaps only the last byte, where a command-mode reply has its checksum. Reply is taken by value,
// so kReady and kOffline stay intact. It must not be empty, because back() has no meaning then.
TBytes WithChecksum(TBytes Reply, uint8_t Checksum)
{
    Reply.back() = Checksum;
    return Reply;
}

TSimFaults Faults(const std::string& Description)
{
    TSimFaults F;
    ParseFault(Description, F);
    return F;
}

// Parses each description into the same TSimFaults, so the faults add up: "twice=poll" with
// "bad-checksum=poll" gives a wrong checksum that is sent twice.
TSimFaults AllFaults(const std::vector<std::string>& Descriptions)
{
    TSimFaults F;
    for (const auto& D : Descriptions)
        ParseFault(D, F);
    return F;
}

using Clock = std::chrono::steady_clock;

// Adds nothing to SimFixture; it only gives these tests a suite name of their own.
class SimFaults : public SimFixture {};

// One row: the fault to set, the one message the test writes, and the answer it must get.
struct TFaultCase {
    const char* Description;
    TBytes Sent;
    TBytes Expected;  // all the device sends back; empty: silence
};

// Faults of the application, set when the device starts.
TEST_F(SimFaults, CommandModeTable)
{
    // Faults that only change timing, such as "split=bytes", "split=5:10" and "delay=100", expect
    // the plain reply. Faults that add bytes, such as noise, echo and unsolicited replies, expect
    // those bytes before the real reply.
    const TFaultCase Cases[] = {
        {"no-boot-answer", BuildCommand(CmdStartBoot), {}},
        {"no-upgrade-answer", BuildCommand(CmdUpgrade), {}},
        {"bad-checksum=boot", BuildCommand(CmdStartBoot), WithChecksum(kReady, 0x95)},
        {"bad-checksum=upgrade", BuildCommand(CmdUpgrade), WithChecksum(kOffline, 0xC9)},
        {"bad-checksum=fwid", BuildCommand(CmdFwId), WithChecksum(BuildReply("FW 2.07"), 0xB0)},
        {"noise=5", BuildCommand(CmdStartBoot), Join({{0x00, 0xFF, 0xAA, 0x7E, 0x03}, kReady})},
        {"echo", BuildCommand(CmdStartBoot), Join({BuildCommand(CmdStartBoot), kReady})},
        {"unsolicited", BuildCommand(CmdStartBoot),
         Join({BuildReply("NUM_PAIRED_DEV_RESP"), BuildReply("BT_STATUS_RESP"), kReady})},
        {"split=bytes", BuildCommand(CmdStartBoot), kReady},
        {"split=5:10", BuildCommand(CmdUpgrade), kOffline},
        {"delay=100", BuildCommand(CmdStartBoot), kReady},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Description);
        StartDevice(Faults(C.Description));
        auto Port = Connect();
        ASSERT_TRUE(Port->Write(C.Sent));
        // Silence can't be read by length, so an empty Expected is checked by listening for a
        // while instead.
        if (C.Expected.empty())
            EXPECT_TRUE(Port->ReadQuiet().empty());
        else
            EXPECT_EQ(Port->Read(C.Expected.size()), C.Expected);
        // Read takes only as many bytes as expected, so extra bytes after a correct answer would
        // go unnoticed without this second look.
        EXPECT_TRUE(Port->ReadQuiet().empty()) << "more than expected";
        // The tool's end is closed first, then the device goes, so the next row begins with a new
        // device and a new line.
        Port.reset();
        Device.reset();
    }
}

// Faults of the boot loader, switched on while the device runs.
TEST_F(SimFaults, DataModeTable)
{
    // Frames here run from 10 02 to 10 03 with the checksum just before the end, so a wrong
    // checksum is not in the last byte and the frames are spelled out. In the poll row the status
    // is 00 and the checksum sent is 01. The Start Application row is refused because nothing was
    // programmed, so its status is 01 and the checksum sent is 02.
    const TFaultCase Cases[] = {
        {"erase-status=1", ShortRequest(ReqEraseFlash), Response(ReqEraseFlash, StatusFail)},
        {"erase-status=253", ShortRequest(ReqEraseFlash), Response(ReqEraseFlash, StatusCmdError)},
        {"start-status=253", ShortRequest(ReqStartApplication), Response(ReqStartApplication, StatusCmdError)},
        {"start-status=0", ShortRequest(ReqStartApplication), Response(ReqStartApplication, StatusOk)},
        {"bad-checksum=poll", ShortRequest(ReqPoll), {0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x03}},
        {"bad-checksum=erase", ShortRequest(ReqEraseFlash), {0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x03}},
        {"bad-checksum=start", ShortRequest(ReqStartApplication),
         {0x10, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x10, 0x03}},
        {"noise=3", ShortRequest(ReqPoll), Join({{0x00, 0xFF, 0xAA}, Response(ReqPoll, StatusOk)})},
        {"split=bytes", ShortRequest(ReqPoll), Response(ReqPoll, StatusOk)},
        {"echo", ShortRequest(ReqPoll), Response(ReqPoll, StatusOk)},  // requests are not echoed
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Description);
        StartDevice();
        auto Port = Connect();
        GoToDataMode(*Port);
        // Set only after GoToDataMode, so that noise, echo or split can't disturb the exchange
        // that brings up the boot loader.
        Device->SetFaults(Faults(C.Description));
        ASSERT_TRUE(Port->Write(C.Sent));
        EXPECT_EQ(Port->Read(C.Expected.size()), C.Expected);
        EXPECT_TRUE(Port->ReadQuiet().empty()) << "more than expected";
        Port.reset();
        Device.reset();
    }
}

TEST_F(SimFaults, UnansweredCommandsCountDown)
{
    // The number after "=" is how many commands go unanswered: one Start Boot command and two
    // Upgrade commands here. Later ones are answered as usual.
    TSimFaults F = Faults("no-boot-answer=1");
    ParseFault("no-upgrade-answer=2", F);
    StartDevice(F);
    auto Port = Connect();
    ASSERT_TRUE(Port->Write(BuildCommand(CmdStartBoot)));
    EXPECT_TRUE(Port->ReadQuiet().empty());
    ASSERT_TRUE(Port->Write(BuildCommand(CmdStartBoot)));
    EXPECT_EQ(Port->Read(kReady.size()), kReady);
    for (int I = 0; I < 2; ++I) {
        ASSERT_TRUE(Port->Write(BuildCommand(CmdUpgrade)));
        EXPECT_TRUE(Port->ReadQuiet().empty());
        // An Upgrade command that gets no answer is also not carried out: the device stays in
        // command mode, so the command can be sent again.
        EXPECT_EQ(Device->Mode(), TDeviceMode::dmCommand);
    }
    ASSERT_TRUE(Port->Write(BuildCommand(CmdUpgrade)));
    EXPECT_EQ(Port->Read(kOffline.size()), kOffline);
    // Unanswered commands count too: two without an answer and one with it make 3.
    EXPECT_EQ(Device->Counters().UpgradeCommands, 3);
    EXPECT_EQ(Device->Faults().UpgradeUnanswered, 0);
}

TEST_F(SimFaults, SilentOfflineStartsTheBootLoaderWithoutAReply)
{
    // Together the two faults keep the reply back but still let the device go over to its boot
    // loader. With "no-upgrade-answer" alone it would stay in command mode.
    TSimFaults F = Faults("no-upgrade-answer");
    ParseFault("silent-offline", F);
    StartDevice(F);
    auto Port = Connect();
    ASSERT_TRUE(Port->Write(BuildCommand(CmdUpgrade)));
    // No reply marks the change of mode, so the test has to watch the status before it goes on.
    EXPECT_TRUE(WaitFor([](const TSimStatus& S) { return S.Mode == TDeviceMode::dmData; }));
    // The tool's resend at 4800 is garbage now; its poll at 38400 is answered.
    ASSERT_TRUE(Port->Write(BuildCommand(CmdUpgrade)));
    EXPECT_TRUE(Port->ReadQuiet().empty());
    Port->SetBaud(B38400);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqPoll)));
    EXPECT_EQ(Port->Read(9), Response(ReqPoll, StatusOk));
}

TEST_F(SimFaults, BlockFaultsAndARetryAfterTheyAreTurnedOff)
{
    // Block 2 is to be answered with status 253, which is StatusCmdError, and the answer to block
    // 1 gets a wrong checksum. Both are set at the start and take effect only when those blocks
    // come.
    TSimFaults F = Faults("block-status=2:253");
    ParseFault("bad-checksum=block-1", F);
    StartDevice(F);
    auto Port = Connect();
    GoToDataMode(*Port);
    const std::vector<uint8_t> Data(BlockDataSize, 0x21);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase, Data.data())));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + 0x400, Data.data())));
    EXPECT_EQ(Port->Read(9), (TBytes{0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x03}));  // sum 00, sent 01
    // That the device gets as far as block 2 shows that the wrong checksum spoiled only the answer
    // to block 1; the block itself was taken.
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + 0x800, Data.data())));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusCmdError));

    // An empty fault set turns off whatever was still on. The same block is then sent again to the
    // same address and accepted, so the refusal did not move the device past it.
    Device->SetFaults({});
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + 0x800, Data.data())));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
    EXPECT_EQ(Device->Status().NextBlock, 3);
    // Only the refusal of block 2 counts as a rejected block; the wrong checksum after block 1
    // does not.
    EXPECT_EQ(Device->Counters().BlocksRejected, 1);
}

TEST_F(SimFaults, BlockFaultWithACountRefusesTheBlockThatManyTimes)
{
    // The fields are block, status and count: block 0 is answered with status 1 twice and accepted
    // the third time.
    StartDevice(Faults("block-status=0:1:2"));
    auto Port = Connect();
    GoToDataMode(*Port);
    const std::vector<uint8_t> Data(BlockDataSize, 0x5A);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    for (uint8_t Expected : {StatusFail, StatusFail, StatusOk}) {
        ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase, Data.data())));
        EXPECT_EQ(Port->Read(9), Response(ReqProgram, Expected));
    }
    // Three tries at block 0 move the device on by one block only, since refused tries don't count
    // as progress.
    EXPECT_EQ(Device->Status().NextBlock, 1);
    EXPECT_EQ(Device->Counters().BlocksRejected, 2);
}

TEST_F(SimFaults, SplitFramesArriveInPieces)
{
    StartDevice(Faults("split=4:20"));
    auto Port = Connect();
    ASSERT_TRUE(Port->Write(BuildCommand(CmdStartBoot)));
    int Reads = 0;
    EXPECT_EQ(Port->Read(kReady.size(), std::chrono::milliseconds(5000), &Reads), kReady);
    // How the pieces fall into reads depends on timing, so the test asks only for more than one
    // read, not for an exact number.
    EXPECT_GE(Reads, 2);
}

TEST_F(SimFaults, VanishesAfterABlockAndComesBackInCommandMode)
{
    // The device goes away after block 1 and comes back, because a second number is given. With no
    // third field it returns in its application.
    StartDevice(Faults("vanish=1:200"));
    auto Port = Connect();
    GoToDataMode(*Port);
    const std::vector<uint8_t> Data(BlockDataSize, 0x33);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    for (uint32_t K = 0; K < 2; ++K) {
        ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + K * 0x400, Data.data())));
        // Both blocks are answered, block 1 too, so the device vanishes only after that answer has
        // gone out.
        ASSERT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
    }
    // Waits until the device is really gone; a write before that could still succeed on the old
    // line.
    ASSERT_TRUE(WaitFor([](const TSimStatus& S) { return S.Counters.Vanishes == 1; }));

    // The old line is dead; the new one is registered under the same number.
    EXPECT_FALSE(Port->Write(ShortRequest(ReqPoll)));
    ASSERT_TRUE(WaitFor([](const TSimStatus& S) { return S.Present && S.Counters.Returns == 1; }));
    EXPECT_EQ(Device->Mode(), TDeviceMode::dmCommand);
    // The link must lead to the new line, otherwise the Connect below would open a dead one.
    EXPECT_EQ(std::filesystem::read_symlink(Device->LinkPath()).string(), Device->SlavePath());
    Port = Connect();
    ASSERT_TRUE(Port->Write(BuildCommand(CmdStartBoot)));
    EXPECT_EQ(Port->Read(kReady.size()), kReady);
    // -1 means no block is chosen, so the fault is used up and the returned device won't vanish
    // again.
    EXPECT_EQ(Device->Faults().VanishAfterBlock, -1);
}

TEST_F(SimFaults, VanishesForGood)
{
    // Without a second number the device does not return.
    StartDevice(Faults("vanish=0"));
    auto Port = Connect();
    GoToDataMode(*Port);
    const std::vector<uint8_t> Data(BlockDataSize, 0x44);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase, Data.data())));
    ASSERT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
    ASSERT_TRUE(WaitFor([](const TSimStatus& S) { return S.Counters.Vanishes == 1; }));
    // The link is taken away with the device, so the port name no longer exists for a tool that
    // looks for it.
    EXPECT_FALSE(std::filesystem::is_symlink(FFolder + "/COM7"));
    EXPECT_TRUE(Port->ReadQuiet().empty());
    EXPECT_FALSE(Device->Status().Present);
}

TEST_F(SimFaults, LineRateKeepsEveryByte)
{
    TSimOptions Options;
    // Has the device keep to the pace of the line. A whole block goes through, and a lost byte
    // would show as a missing or wrong answer.
    Options.LineRate = true;
    StartDevice(Options);
    auto Port = Connect();
    GoToDataMode(*Port);
    // 0x10 is also the byte that opens the frame marks 10 02 and 10 03, so the block consists
    // entirely of the value that matters to the framing.
    const std::vector<uint8_t> Data(BlockDataSize, 0x10);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase, Data.data())));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
    EXPECT_EQ(Device->Flash()[0], 0x10);
}

// Answers sent twice, in one write or after a gap, and a held Start
// Application answer: switched on in the boot loader, then the requests of a
// row written in one go.
TEST_F(SimFaults, AnswersTwiceOrHeld)
{
    const TBytes Ok = Response(ReqPoll, StatusOk);
    // Also expected for a refused Start Application: a response carries the status but not the
    // request it answers, so both refusals are the same bytes.
    const TBytes Fail = Response(ReqEraseFlash, StatusFail);
    const TBytes BadPoll{0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x03};
    struct TFrame {
        TBytes Bytes;
        // A lower limit only; a slow machine may deliver a frame later without failing the test.
        std::chrono::milliseconds NotBefore;  // after the requests were written
    };
    struct TCase {
        std::vector<std::string> Faults;
        std::vector<uint8_t> Sent;   // request types
        std::vector<TFrame> Frames;  // all the device sends back, in order
        bool OneRead;                // every frame comes in one read
        TDeviceMode After;
    };
    constexpr auto Boot = TDeviceMode::dmData;
    // The number after the colon is the gap in milliseconds before the copy. Without it, or with
    // 0, the copy goes out in the same write as the answer, which is why those rows expect a
    // single read.
    const TCase Cases[] = {
        {{"twice=poll"}, {ReqPoll}, {{Ok, 0ms}, {Ok, 0ms}}, true, Boot},
        {{"twice=erase:0", "erase-status=1"}, {ReqEraseFlash}, {{Fail, 0ms}, {Fail, 0ms}}, true, Boot},
        {{"twice=poll", "bad-checksum=poll"}, {ReqPoll}, {{BadPoll, 0ms}, {BadPoll, 0ms}}, true, Boot},
        {{"twice=start:200"}, {ReqStartApplication}, {{Fail, 0ms}, {Fail, 200ms}}, false, Boot},
        // The Erase Flash that came during the gap is answered after the copy.
        {{"twice=poll:300", "erase-status=1"}, {ReqPoll, ReqEraseFlash}, {{Ok, 0ms}, {Ok, 300ms}, {Fail, 300ms}},
         false, Boot},
        // Refused (nothing programmed): held, and the Poll behind it waits.
        {{"hold-start=300"}, {ReqStartApplication, ReqPoll}, {{Fail, 300ms}, {Ok, 300ms}}, false, Boot},
        // Accepted: held, then the application at 4800 baud.
        {{"hold-start=300", "start-status=0"}, {ReqStartApplication}, {{Ok, 300ms}}, false, TDeviceMode::dmCommand},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Faults.front() + (C.Faults.size() > 1 ? " " + C.Faults.back() : ""));
        StartDevice();
        auto Port = Connect();
        GoToDataMode(*Port);
        Device->SetFaults(AllFaults(C.Faults));
        // The requests of a row are joined and written at once, so the second is already waiting
        // while the device holds back or repeats its answer to the first.
        TBytes Sent;
        for (uint8_t Type : C.Sent)
            Sent = Join({Sent, ShortRequest(Type)});
        // Taken before the write, so the time measured later is never shorter than the device's
        // own wait, and the lower limits can't fail by chance.
        const auto WrittenAt = Clock::now();
        ASSERT_TRUE(Port->Write(Sent));
        if (C.OneRead) {
            TBytes All;
            for (const auto& F : C.Frames)
                All = Join({All, F.Bytes});
            // Two frames of 9 bytes must come as 18 bytes in one read; a second read would mean
            // that the device wrote them separately.
            int Reads = 0;
            EXPECT_EQ(Port->Read(All.size(), kDeadline, &Reads), All);
            EXPECT_EQ(Reads, 1);
        } else {
            // Reads frame by frame, so that each has its own time. For "twice=start:200" the first
            // may come at once, but the second no sooner than 200 ms after the write.
            for (const auto& F : C.Frames) {
                EXPECT_EQ(Port->Read(F.Bytes.size()), F.Bytes);
                EXPECT_GE(Clock::now() - WrittenAt, F.NotBefore);
            }
        }
        EXPECT_TRUE(Port->ReadQuiet().empty()) << "more than expected";
        // An accepted Start Application changes the mode after its answer, so the mode may lag
        // behind the bytes just read.
        EXPECT_TRUE(WaitFor([&](const TSimStatus& S) { return S.Mode == C.After; }));
        // Copies count as responses sent: one poll with "twice=poll" gives 2.
        EXPECT_EQ(Device->Counters().ResponsesSent, static_cast<int>(C.Frames.size()));
        EXPECT_EQ(Device->Faults().TwiceOn, TFaultTarget::ftNone) << "twice is one time";
        Port.reset();
        Device.reset();
    }
}

// A Program response sent twice, and a stray response after a block: all
// frames carry status 0, so the trace tells them apart.
TEST_F(SimFaults, TwiceAndStrayAfterABlock)
{
    const TBytes Ok = Response(ReqProgram, StatusOk);
    struct TCase {
        std::vector<std::string> Faults;
        size_t Frames[3];                   // frames after blocks 0, 1 and 2
        bool OneRead;                       // those after block 1 in one read
        std::chrono::milliseconds NotBefore;  // the last after block 1, after it was written
        std::vector<std::string> Traced;
    };
    // Waits add up when both faults hit the same block: the copy comes after 100 ms and the stray
    // response 100 ms after that, hence 3 frames and 200 ms. The last row puts the stray after
    // block 0, where no time is checked, so its limit is 0.
    const TCase Cases[] = {
        {{"twice=block-1"}, {1, 2, 1}, true, 0ms,
         {"out response to Program, status 0 (block 1)  [10 02 00 00 00 00 00 10 03]",
          "out copy of response to Program, status 0 (block 1)  [10 02 00 00 00 00 00 10 03]"}},
        {{"twice=block-1:150"}, {1, 2, 1}, false, 150ms,
         {"out copy of response to Program, status 0 (block 1)  [10 02 00 00 00 00 00 10 03]"}},
        {{"stray=1"}, {1, 2, 1}, false, 0ms, {"out stray response  [10 02 00 00 00 00 00 10 03]"}},
        {{"stray=1:200"}, {1, 2, 1}, false, 200ms, {"out stray response  [10 02 00 00 00 00 00 10 03]"}},
        {{"twice=block-1:100", "stray=1:100"}, {1, 3, 1}, false, 200ms,
         {"out copy of response to Program, status 0 (block 1)", "out stray response"}},
        {{"stray=0:100"}, {2, 1, 1}, false, 0ms, {"out stray response"}},
    };
    const std::vector<uint8_t> Data(BlockDataSize, 0x66);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Faults.front() + (C.Faults.size() > 1 ? " " + C.Faults.back() : ""));
        const std::string TraceFile = FFolder + "/trace.txt";
        TSimOptions Options;
        Options.TraceFile = TraceFile;
        StartDevice(Options);
        auto Port = Connect();
        GoToDataMode(*Port);
        Device->SetFaults(AllFaults(C.Faults));
        ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
        ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
        // Starts at 1 for the answer to Erase Flash. With frames {1, 2, 1} the sum is 5, which
        // must match the device's own count below.
        size_t Sent = 1;
        for (uint32_t K = 0; K < 3; ++K) {
            TBytes Expected;
            for (size_t I = 0; I < C.Frames[K]; ++I)
                Expected = Join({Expected, Ok});
            Sent += C.Frames[K];
            const auto WrittenAt = Clock::now();
            ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + K * BlockDataSize, Data.data())));
            int Reads = 0;
            EXPECT_EQ(Port->Read(Expected.size(), kDeadline, &Reads), Expected) << "block " << K;
            // The time and the number of reads are checked only for block 1, the block these
            // limits are given for.
            if (K == 1) {
                if (C.OneRead) {
                    EXPECT_EQ(Reads, 1);
                }
                EXPECT_GE(Clock::now() - WrittenAt, C.NotBefore);
            }
        }
        EXPECT_TRUE(Port->ReadQuiet().empty()) << "more than expected";
        EXPECT_EQ(Device->Counters().ResponsesSent, static_cast<int>(Sent));
        // Extra answers don't count as blocks: three blocks were written, so the next is 3,
        // however many frames came back.
        EXPECT_EQ(Device->Status().NextBlock, 3);
        EXPECT_EQ(Device->Faults().StrayAfterBlock, -1) << "stray is one time";
        Port.reset();
        Device.reset();
        // Read only after the device is gone, so that it can't still be writing to the file.
        std::ifstream In(TraceFile);
        const std::string Trace((std::istreambuf_iterator<char>(In)), {});
        for (const auto& Line : C.Traced)
            EXPECT_NE(Trace.find(Line), std::string::npos) << Line << "\n" << Trace;
    }
}

// After vanishing the device comes back in its application or in its boot
// loader; either way the flash it had is kept and nothing is erased.
TEST_F(SimFaults, ComesBackInTheModeItIsTold)
{
    // The third field of the description, app or boot, picks the mode in which the device must
    // come back.
    struct TCase {
        const char* Description;
        TDeviceMode Mode;
    };
    const TCase Cases[] = {
        {"vanish=1:100:app", TDeviceMode::dmCommand},
        {"vanish=1:100:boot", TDeviceMode::dmData},
    };
    const std::vector<uint8_t> Data(BlockDataSize, 0x77);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Description);
        StartDevice(Faults(C.Description));
        auto Port = Connect();
        GoToDataMode(*Port);
        ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
        ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
        for (uint32_t K = 0; K < 2; ++K) {
            ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + K * BlockDataSize, Data.data())));
            ASSERT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
        }
        // Returns alone says that it came back once; Present says that it is there now. Both are
        // needed before connecting again.
        ASSERT_TRUE(WaitFor([](const TSimStatus& S) { return S.Present && S.Counters.Returns == 1; }));
        // One snapshot, so the mode, baud rate and next block compared below belong to the same
        // moment.
        const TSimStatus Back = Device->Status();
        EXPECT_EQ(Back.Mode, C.Mode);
        EXPECT_EQ(Back.DeviceBaud, C.Mode == TDeviceMode::dmData ? DataBaud : CommandBaud);
        // The device forgets how far the programming got, though the blocks themselves are still
        // in its flash, as the next check on the first byte of block 1 shows.
        EXPECT_EQ(Back.NextBlock, 0);
        EXPECT_EQ(Device->Flash()[BlockDataSize], 0x77);

        Port = Connect();
        if (C.Mode == TDeviceMode::dmData) {
            // The boot command at 4800 is garbage; the boot loader answers a
            // Poll and refuses to start what was never erased and programmed.
            ASSERT_TRUE(Port->Write(BuildCommand(CmdStartBoot)));
            EXPECT_TRUE(Port->ReadQuiet().empty());
            Port->SetBaud(B38400);
            ASSERT_TRUE(Port->Write(ShortRequest(ReqPoll)));
            EXPECT_EQ(Port->Read(9), Response(ReqPoll, StatusOk));
            // The flash still holds data from before, but that doesn't count: an erase and the
            // blocks must come after the return before a start is accepted.
            ASSERT_TRUE(Port->Write(ShortRequest(ReqStartApplication)));
            EXPECT_EQ(Port->Read(9), Response(ReqStartApplication, StatusFail));
        } else {
            ASSERT_TRUE(Port->Write(BuildCommand(CmdStartBoot)));
            EXPECT_EQ(Port->Read(kReady.size()), kReady);
        }
        // Checked again because the commands sent since the return must not have erased the flash
        // either.
        EXPECT_EQ(Device->Flash()[BlockDataSize], 0x77);
        Port.reset();
        Device.reset();
    }
}

// Returns the whole file as text. A file that can't be opened gives an empty string, so the search
// for a trace line then fails rather than passing unnoticed.
std::string ReadTrace(const std::string& File)
{
    std::ifstream In(File);
    return std::string((std::istreambuf_iterator<char>(In)), {});
}

// Lost answers: the device does what the command or request asks, only its
// answer never goes out; the fault counts down and the next one is answered.
TEST_F(SimFaults, LosesAnAnswerButDoesWhatWasAsked)
{
    const TBytes Data(BlockDataSize, 0x5C);
    const TBytes Erase = ShortRequest(ReqEraseFlash);
    const TBytes Poll = ShortRequest(ReqPoll);
    const TBytes Ok = Response(ReqPoll, StatusOk);
    const TBytes Fail = Response(ReqStartApplication, StatusFail);
    const TBytes BadPoll{0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x03};
    auto Block = [&](uint32_t K) { return ProgramRequest(FlashBase + K * BlockDataSize, Data.data()); };
    // One exchange. The baud rate belongs to the step because a device that goes offline in the
    // middle of a row must be addressed at 38400 from then on.
    struct TStep {
        speed_t Baud;
        TBytes Sent;
        TBytes Expected;  // empty: the answer is lost
    };
    struct TCase {
        std::vector<std::string> Faults;
        // Also tells whether the row begins with GoToDataMode, whose own answers have to be left
        // out of the count at the end.
        bool InBootLoader;  // the faults are set there, else in the application
        std::vector<TStep> Steps;
        TDeviceMode After;
        int NextBlock;
        const char* Traced;
    };
    constexpr auto App = TDeviceMode::dmCommand;
    constexpr auto Boot = TDeviceMode::dmData;
    // A number after the target says how many answers are lost: "lose-answer=fwid:2" drops two and
    // lets the third through. Without a number it is one.
    const TCase Cases[] = {
        {{"lose-answer=boot"}, false,
         {{B4800, BuildCommand(CmdStartBoot), {}}, {B4800, BuildCommand(CmdStartBoot), kReady}}, App, 0,
         "lost, never sent: reply \"READY TO UPGRADE\""},
        {{"lose-answer=fwid:2"}, false,
         {{B4800, BuildCommand(CmdFwId), {}}, {B4800, BuildCommand(CmdFwId), {}},
          {B4800, BuildCommand(CmdFwId), BuildReply("FW 2.07")}},
         App, 0, "lost, never sent: reply \"FW 2.07\""},
        // The boot loader starts as if "GOING OFFLINE" had been lost on the line.
        {{"lose-answer=upgrade"}, false,
         {{B4800, BuildCommand(CmdUpgrade), {}}, {B38400, Poll, Ok}}, Boot, 0,
         "lost, never sent: reply \"GOING OFFLINE\""},
        {{"lose-answer=poll"}, true, {{B38400, Poll, {}}, {B38400, Poll, Ok}}, Boot, 0,
         "lost, never sent: response to Poll, status 0"},
        // The bad checksum waits for the next answer that goes out.
        {{"lose-answer=poll", "bad-checksum=poll"}, true, {{B38400, Poll, {}}, {B38400, Poll, BadPoll}}, Boot, 0,
         "lost, never sent: response to Poll, status 0"},
        // Erased all the same: block 0 is stored.
        {{"lose-answer=erase"}, true, {{B38400, Erase, {}}, {B38400, Block(0), Ok}}, Boot, 1,
         "lost, never sent: response to Erase Flash, status 0"},
        // Block 1 is stored all the same: block 2 follows it.
        {{"lose-answer=block-1"}, true,
         {{B38400, Erase, Ok}, {B38400, Block(0), Ok}, {B38400, Block(1), {}}, {B38400, Block(2), Ok}}, Boot, 3,
         "lost, never sent: response to Program, status 0 (block 1)"},
        // Refused (nothing programmed) and not started.
        {{"lose-answer=start"}, true,
         {{B38400, ShortRequest(ReqStartApplication), {}}, {B38400, ShortRequest(ReqStartApplication), Fail}}, Boot,
         0, "lost, never sent: response to Start Application, status 1"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Faults.front() + (C.Faults.size() > 1 ? " " + C.Faults.back() : ""));
        const std::string TraceFile = FFolder + "/trace.txt";
        TSimOptions Options;
        Options.TraceFile = TraceFile;
        StartDevice(Options);
        auto Port = Connect();
        if (C.InBootLoader)
            GoToDataMode(*Port);
        Device->SetFaults(AllFaults(C.Faults));
        int Lost = 0;
        int Answered = 0;
        for (const auto& Step : C.Steps) {
            Port->SetBaud(Step.Baud);
            ASSERT_TRUE(Port->Write(Step.Sent));
            if (Step.Expected.empty()) {
                ++Lost;
                // With no answer to read, the counter shows that the device has dealt with the
                // message. An answer that went out after all would turn up in the next Read or in
                // the ReadQuiet at the end.
                ASSERT_TRUE(WaitFor([&](const TSimStatus& S) { return S.Counters.AnswersLost == Lost; }));
            } else {
                ++Answered;
                EXPECT_EQ(Port->Read(Step.Expected.size()), Step.Expected);
            }
        }
        EXPECT_TRUE(Port->ReadQuiet().empty()) << "more than expected";
        EXPECT_TRUE(WaitFor([&](const TSimStatus& S) { return S.Mode == C.After; }));
        const TSimStatus Status = Device->Status();
        EXPECT_EQ(Status.Counters.AnswersLost, Lost);
        // The 2 are the answers already sent during GoToDataMode. For "lose-answer=block-1" the
        // device has sent 5 in all, and 5 - 2 = 3 matches the erase, block 0 and block 2.
        EXPECT_EQ(Status.Counters.RepliesSent + Status.Counters.ResponsesSent - (C.InBootLoader ? 2 : 0), Answered);
        EXPECT_EQ(Status.NextBlock, C.NextBlock);
        EXPECT_FALSE(Status.StartAppAccepted);
        EXPECT_EQ(Device->Faults().LoseAnswerOn, TFaultTarget::ftNone) << "lose-answer counts down";
        // Holds only for the row that loses the answer to block 1; its first byte must be in the
        // flash although the tool never heard so.
        if (C.NextBlock > 1) {
            EXPECT_EQ(Device->Flash()[BlockDataSize], 0x5C);
        }
        Port.reset();
        Device.reset();
        const std::string Trace = ReadTrace(TraceFile);
        EXPECT_NE(Trace.find(C.Traced), std::string::npos) << C.Traced << "\n" << Trace;
    }
}

// A lost Start Application answer: the device still checks the image, writes
// the flash and starts its application, which answers at 4800 baud.
TEST_F(SimFaults, LostStartAnswerStillStartsTheApplication)
{
    const std::string FlashFile = FFolder + "/flash.bin";
    TSimOptions Options;
    Options.FlashOut = FlashFile;
    // Set from the start, but it matches only the Start Application answer, so the upgrade, the
    // erase and the blocks before it are answered normally.
    Options.Faults = Faults("lose-answer=start");
    StartDevice(Options);
    auto Port = Connect();
    GoToDataMode(*Port);
    std::vector<uint8_t> Image(FlashSize);
    for (size_t I = 0; I < Image.size(); ++I)
        Image[I] = static_cast<uint8_t>(I * 7 + I / BlockDataSize);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    for (size_t K = 0; K < FlashBlocks; ++K) {
        ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + K * BlockDataSize, Image.data() + K * BlockDataSize)));
        ASSERT_EQ(Port->Read(9), Response(ReqProgram, StatusOk)) << "block " << K;
    }
    ASSERT_TRUE(Port->Write(ShortRequest(ReqStartApplication)));
    // The change to command mode is the only sign that the start was accepted, as no answer will
    // come.
    ASSERT_TRUE(WaitFor([](const TSimStatus& S) { return S.Mode == TDeviceMode::dmCommand; }));
    // The port is still at 38400 baud here, the rate at which the answer would have come, so
    // silence really means that it was not sent.
    EXPECT_TRUE(Port->ReadQuiet().empty()) << "the lost answer came";
    const TSimStatus Status = Device->Status();
    EXPECT_TRUE(Status.StartAppAccepted);
    EXPECT_EQ(Status.Counters.StartAppsAccepted, 1);
    EXPECT_EQ(Status.Counters.AnswersLost, 1);
    // Compared while the device is still running, so the file must be complete by the time the
    // device shows command mode.
    std::ifstream In(FlashFile, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {}), Image);

    Port->SetBaud(B4800);
    ASSERT_TRUE(Port->Write(BuildCommand(CmdFwId)));
    EXPECT_EQ(Port->Read(BuildReply("FW 2.07").size()), BuildReply("FW 2.07"));
}

// A reset after an accepted block: the application at 4800 baud on the same
// line, the flash as written so far, nothing started; the tool's next block
// at 38400 baud is garbage to it. A refused block does not reset it.
TEST_F(SimFaults, ResetsToTheApplicationAfterABlock)
{
    // Block 1 is sent once for each status listed, and the reset must come only after the last of
    // them.
    struct TCase {
        std::vector<std::string> Faults;
        std::vector<uint8_t> Block1;  // the statuses block 1 is answered with
    };
    // In the second row "1:1:1" refuses block 1 once with status 1. The second try is accepted,
    // and only that one sets off the reset.
    const TCase Cases[] = {
        {{"reset=1"}, {StatusOk}},
        {{"reset=1", "block-status=1:1:1"}, {StatusFail, StatusOk}},
    };
    const TBytes Data(BlockDataSize, 0x3E);
    for (const auto& C : Cases) {
        // Names the last fault because the first is the same in both rows.
        SCOPED_TRACE(C.Faults.back());
        const std::string TraceFile = FFolder + "/trace.txt";
        TSimOptions Options;
        Options.TraceFile = TraceFile;
        Options.Faults = AllFaults(C.Faults);
        StartDevice(Options);
        auto Port = Connect();
        GoToDataMode(*Port);
        ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
        ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
        ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase, Data.data())));
        ASSERT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
        for (uint8_t Status : C.Block1) {
            ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + BlockDataSize, Data.data())));
            ASSERT_EQ(Port->Read(9), Response(ReqProgram, Status));
        }
        ASSERT_TRUE(WaitFor([](const TSimStatus& S) { return S.Mode == TDeviceMode::dmCommand; }));
        TSimStatus Status = Device->Status();
        EXPECT_EQ(Status.DeviceBaud, CommandBaud);
        EXPECT_TRUE(Status.Present);
        EXPECT_EQ(Status.Counters.Resets, 1);
        // A reset is not a vanishing: the line stays open, so the same port is used to the end
        // without another Connect.
        EXPECT_EQ(Status.Counters.Vanishes, 0);
        EXPECT_EQ(Status.NextBlock, 0);
        EXPECT_FALSE(Status.StartAppAccepted);
        EXPECT_EQ(Device->Faults().ResetAfterBlock, -1) << "reset is one time";

        // Block 2 at 38400 baud is garbage, and so is a Start Application.
        const TBytes Block2 = ProgramRequest(FlashBase + 2 * BlockDataSize, Data.data());
        ASSERT_TRUE(Port->Write(Block2));
        ASSERT_TRUE(Port->Write(ShortRequest(ReqStartApplication)));
        // The device must count each byte of both requests as garbage. Waiting for the exact sum
        // also makes sure that they have arrived before the silence and the counters are checked.
        const int Garbage = static_cast<int>(Block2.size() + ShortRequest(ReqStartApplication).size());
        ASSERT_TRUE(WaitFor([&](const TSimStatus& S) { return S.Counters.GarbageBytes == Garbage; }));
        EXPECT_TRUE(Port->ReadQuiet().empty());
        Status = Device->Status();
        // Blocks 0 and 1 only; the refused try in the second row and the block sent after the
        // reset add nothing.
        EXPECT_EQ(Status.Counters.BlocksAccepted, 2);
        EXPECT_EQ(Status.Counters.StartAppsSeen, 0);
        const std::vector<uint8_t> Flash = Device->Flash();
        // The last byte of block 1 is written and the first byte of block 2 is still 0xFF as
        // erased, so the flash ends exactly where the reset came.
        EXPECT_EQ(Flash[2 * BlockDataSize - 1], 0x3E);
        EXPECT_EQ(Flash[2 * BlockDataSize], 0xFF);

        // Its application answers at 4800 baud.
        Port->SetBaud(B4800);
        ASSERT_TRUE(Port->Write(BuildCommand(CmdFwId)));
        EXPECT_EQ(Port->Read(BuildReply("FW 2.07").size()), BuildReply("FW 2.07"));
        ASSERT_TRUE(Port->Write(BuildCommand(CmdStartBoot)));
        EXPECT_EQ(Port->Read(kReady.size()), kReady);
        Port.reset();
        Device.reset();
        const std::string Trace = ReadTrace(TraceFile);
        EXPECT_NE(Trace.find("reset: flash kept as written, nothing started"), std::string::npos) << Trace;
    }
}

}  // namespace
}  // namespace sim::test
