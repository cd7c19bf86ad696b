#include <cerrno>

#include "SimTestPort.h"

namespace sim::test {
namespace {

const TBytes kReady = BuildReply("READY TO UPGRADE");
const TBytes kOffline = BuildReply("GOING OFFLINE");

TBytes Join(std::initializer_list<TBytes> Parts)
{
    TBytes Out;
    for (const auto& P : Parts)
        Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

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

class SimFaults : public SimFixture {};

struct TFaultCase {
    const char* Description;
    TBytes Sent;
    TBytes Expected;  // all the device sends back; empty: silence
};

// Faults of the application, set when the device starts.
TEST_F(SimFaults, CommandModeTable)
{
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
        if (C.Expected.empty())
            EXPECT_TRUE(Port->ReadQuiet().empty());
        else
            EXPECT_EQ(Port->Read(C.Expected.size()), C.Expected);
        EXPECT_TRUE(Port->ReadQuiet().empty()) << "more than expected";
        Port.reset();
        Device.reset();
    }
}

// Faults of the boot loader, switched on while the device runs.
TEST_F(SimFaults, DataModeTable)
{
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
        EXPECT_EQ(Device->Mode(), TDeviceMode::dmCommand);
    }
    ASSERT_TRUE(Port->Write(BuildCommand(CmdUpgrade)));
    EXPECT_EQ(Port->Read(kOffline.size()), kOffline);
    EXPECT_EQ(Device->Counters().UpgradeCommands, 3);
    EXPECT_EQ(Device->Faults().UpgradeUnanswered, 0);
}

TEST_F(SimFaults, SilentOfflineStartsTheBootLoaderWithoutAReply)
{
    TSimFaults F = Faults("no-upgrade-answer");
    ParseFault("silent-offline", F);
    StartDevice(F);
    auto Port = Connect();
    ASSERT_TRUE(Port->Write(BuildCommand(CmdUpgrade)));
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
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + 0x800, Data.data())));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusCmdError));

    Device->SetFaults({});
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + 0x800, Data.data())));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
    EXPECT_EQ(Device->Status().NextBlock, 3);
    EXPECT_EQ(Device->Counters().BlocksRejected, 1);
}

TEST_F(SimFaults, BlockFaultWithACountRefusesTheBlockThatManyTimes)
{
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
    EXPECT_GE(Reads, 2);
}

TEST_F(SimFaults, VanishesAfterABlockAndComesBackInCommandMode)
{
    StartDevice(Faults("vanish=1:200"));
    auto Port = Connect();
    GoToDataMode(*Port);
    const std::vector<uint8_t> Data(BlockDataSize, 0x33);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    for (uint32_t K = 0; K < 2; ++K) {
        ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase + K * 0x400, Data.data())));
        ASSERT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
    }
    ASSERT_TRUE(WaitFor([](const TSimStatus& S) { return S.Counters.Vanishes == 1; }));

    // The old line is dead; the new one is registered under the same number.
    EXPECT_FALSE(Port->Write(ShortRequest(ReqPoll)));
    ASSERT_TRUE(WaitFor([](const TSimStatus& S) { return S.Present && S.Counters.Returns == 1; }));
    EXPECT_EQ(Device->Mode(), TDeviceMode::dmCommand);
    EXPECT_EQ(std::filesystem::read_symlink(Device->LinkPath()).string(), Device->SlavePath());
    Port = Connect();
    ASSERT_TRUE(Port->Write(BuildCommand(CmdStartBoot)));
    EXPECT_EQ(Port->Read(kReady.size()), kReady);
    EXPECT_EQ(Device->Faults().VanishAfterBlock, -1);
}

TEST_F(SimFaults, VanishesForGood)
{
    StartDevice(Faults("vanish=0"));
    auto Port = Connect();
    GoToDataMode(*Port);
    const std::vector<uint8_t> Data(BlockDataSize, 0x44);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase, Data.data())));
    ASSERT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
    ASSERT_TRUE(WaitFor([](const TSimStatus& S) { return S.Counters.Vanishes == 1; }));
    EXPECT_FALSE(std::filesystem::is_symlink(FFolder + "/COM7"));
    EXPECT_TRUE(Port->ReadQuiet().empty());
    EXPECT_FALSE(Device->Status().Present);
}

TEST_F(SimFaults, LineRateKeepsEveryByte)
{
    TSimOptions Options;
    Options.LineRate = true;
    StartDevice(Options);
    auto Port = Connect();
    GoToDataMode(*Port);
    const std::vector<uint8_t> Data(BlockDataSize, 0x10);
    ASSERT_TRUE(Port->Write(ShortRequest(ReqEraseFlash)));
    ASSERT_EQ(Port->Read(9), Response(ReqEraseFlash, StatusOk));
    ASSERT_TRUE(Port->Write(ProgramRequest(FlashBase, Data.data())));
    EXPECT_EQ(Port->Read(9), Response(ReqProgram, StatusOk));
    EXPECT_EQ(Device->Flash()[0], 0x10);
}

}  // namespace
}  // namespace sim::test
