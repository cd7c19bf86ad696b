// The device model driven by hand with the tool's frame builders: the whole
// upgrade, the rates, the line's timing and each answer fault.
#include <gtest/gtest.h>

#include "DeviceModel.h"
#include "link/Frames.h"

namespace sim {
namespace {

std::vector<uint8_t> TestImage()
{
    std::vector<uint8_t> Image(FlashSize);
    for (size_t I = 0; I < Image.size(); ++I)
        Image[I] = static_cast<uint8_t>(I * 7 + (I >> 8));
    return Image;
}

// The tool's end of the line, by hand.
struct TToolEnd {
    explicit TToolEnd(const TModelTraits& Traits = {}) : Model(TestImage(), Traits) {}

    void SetBaud(int Baud)
    {
        Baud_ = Baud;
        Model.SetToolBaud(Baud);
    }
    void Write(const uint8_t* Bytes, int32_t Count) { Model.ToolWrite(Now, Bytes, size_t(Count), Baud_); }
    void Command(uint8_t Code)
    {
        uint8_t Frame[devlink::CommandFrameSize];
        Write(Frame, devlink::BuildCommandFrame(Code, Frame, sizeof Frame));
    }
    int32_t Request(uint8_t Type)
    {
        uint8_t Frame[devlink::ShortRequestMaxSize];
        const int32_t Size = devlink::BuildShortRequest(Type, Frame, sizeof Frame);
        Write(Frame, Size);
        return Size;
    }
    void Block(int32_t Index)
    {
        static uint8_t Frame[devlink::ProgramBlockMaxSize];
        const std::vector<uint8_t>& Image = Model.NewImage();
        int32_t Pos = Index * devlink::BlockDataSize;
        const auto B = devlink::BuildProgramBlock(Image.data(), int32_t(Image.size()), Pos, int32_t(FlashBase), Frame,
                                                  sizeof Frame);
        Write(Frame, B.Size);
    }
    // Runs for Span and returns what the tool read meanwhile.
    TBytes Run(TNanos Span)
    {
        Now += Span;
        Model.RunUntil(Now);
        std::vector<uint8_t> Bytes;
        Model.ReadAtTool(Now, Bytes, Done);
        return Bytes;
    }

    TDeviceModel Model;
    TNanos Now = 0;
    int Baud_ = ModelCommandBaud;
    std::vector<TToolArrival> Done;
};

TBytes Cat(TBytes A, const TBytes& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

TEST(DeviceModel, CarriesAWholeUpgradeAndRunsTheNewImage)
{
    TToolEnd T;
    T.Command(CmdStartBoot);
    EXPECT_EQ(T.Run(kSecond), BuildReply("READY TO UPGRADE"));
    T.Command(CmdUpgrade);
    EXPECT_EQ(T.Run(kSecond), BuildReply("GOING OFFLINE"));
    EXPECT_EQ(T.Model.Mode(), TModelMode::BootLoader);
    T.SetBaud(ModelDataBaud);
    T.Request(ReqPoll);
    // Length 5, the type answered, the status, the checksum.
    EXPECT_EQ(T.Run(kSecond), (TBytes{0x10, 0x02, 0x05, 0x00, 0x01, 0x00, 0x06, 0x10, 0x03}));
    T.Request(ReqEraseFlash);
    EXPECT_EQ(T.Run(kSecond), BuildResponseTo(ReqEraseFlash, StatusOk));
    for (int32_t I = 0; I < int32_t(FlashBlocks); ++I) {
        T.Block(I);
        ASSERT_EQ(T.Run(kSecond), BuildResponseTo(ReqProgram, StatusOk)) << "block " << I;
    }
    EXPECT_FALSE(T.Model.ImageAccepted());
    T.Request(ReqStartApplication);
    EXPECT_EQ(T.Run(kSecond), BuildResponseTo(ReqStartApplication, StatusOk));
    EXPECT_EQ(T.Model.Mode(), TModelMode::Application);
    EXPECT_TRUE(T.Model.RunsNewImage());
    EXPECT_EQ(T.Model.Flash(), T.Model.NewImage());
    T.SetBaud(ModelCommandBaud);
    T.Command(CmdFwId);
    EXPECT_EQ(T.Run(kSecond), BuildReply("FW 2.07"));
}

TEST(DeviceModel, StartApplicationRefusesAnImageThatIsNotWhole)
{
    TModelTraits Traits;
    Traits.StartsInBootLoader = true;
    TToolEnd T(Traits);
    T.SetBaud(ModelDataBaud);
    T.Request(ReqEraseFlash);
    T.Run(kSecond);
    for (int32_t I = 0; I < int32_t(FlashBlocks); ++I)
        if (I != 17)
            T.Block(I);  // 18 on are out of order: refused
    T.Request(ReqStartApplication);
    T.Run(10 * kSecond);
    EXPECT_EQ(T.Model.Counters().BlocksStored, 17);
    EXPECT_FALSE(T.Model.ImageAccepted());
    EXPECT_EQ(T.Model.Mode(), TModelMode::BootLoader);
    // A device started in its boot loader with its old firmware answers
    // FW ID in command mode only once it runs an application.
    EXPECT_NE(T.Model.Flash(), T.Model.NewImage());
}

TEST(DeviceModel, BytesAtTheOtherRateAreGarbageBothWays)
{
    TToolEnd T;
    T.SetBaud(ModelDataBaud);
    T.Command(CmdStartBoot);  // at 38400 into the application
    EXPECT_TRUE(T.Run(kSecond).empty());
    EXPECT_EQ(T.Model.Counters().Commands[CmdStartBoot], 0);
    EXPECT_GT(T.Model.Counters().GarbageBytes, 0);
    // The application's reply read at 38400 is not the reply.
    T.SetBaud(ModelCommandBaud);
    T.Command(CmdStartBoot);
    T.SetBaud(ModelDataBaud);
    const TBytes Read = T.Run(kSecond);
    EXPECT_NE(Read, BuildReply("READY TO UPGRADE"));
    ASSERT_EQ(T.Done.size(), 1u);
    EXPECT_FALSE(T.Done[0].Intact);
}

TEST(DeviceModel, BytesTakeTheirTimeOnTheLine)
{
    TModelTraits Traits;
    Traits.StartsInBootLoader = true;
    TToolEnd T(Traits);
    T.SetBaud(ModelDataBaud);
    const int32_t Out = T.Request(ReqPoll);  // 9 bytes back, 2 ms to think
    const TNanos Byte = ByteNanos(ModelDataBaud);
    const TNanos Answered = Out * Byte + Traits.PollTime + 9 * Byte;
    EXPECT_EQ(T.Run(Answered - 1).size(), 8u);
    EXPECT_TRUE(T.Done.empty());
    EXPECT_EQ(T.Run(1), TBytes{0x03});
    ASSERT_EQ(T.Done.size(), 1u);
    EXPECT_TRUE(T.Done[0].Intact);
    EXPECT_EQ(T.Model.Sent(T.Done[0].Tag).Answers, ReqPoll);
}

// One fault on the first answer (the Erase's), the device in its boot loader.
struct TFaultCase {
    const char* Name;
    TAnswerFault Fault;
    TBytes Expected;  // what the tool reads within 10 s
    bool Erased;      // the erase was done
};

TEST(DeviceModel, AnswerFaultsDoWhatTheySay)
{
    const TBytes Ok = BuildResponseTo(ReqEraseFlash, StatusOk);
    TBytes Garbled = Ok;
    Garbled[5] ^= 0x02;  // Param 0x105: byte 5, xor 1 + 1
    const TFaultCase Cases[] = {
        {"lost", {TAnswerFault::Lose, 0}, {}, true},
        {"garbled", {TAnswerFault::Garble, 0x105}, Garbled, true},
        {"copied in the same write", {TAnswerFault::Duplicate, 0}, Cat(Ok, Ok), true},
        {"copied 3 s later", {TAnswerFault::Duplicate, 3000}, Cat(Ok, Ok), true},
        {"delayed", {TAnswerFault::Delay, 4000}, Ok, true},
        {"status 1", {TAnswerFault::Status, 1}, BuildResponseTo(ReqEraseFlash, StatusFail), false},
        {"status 7", {TAnswerFault::Status, 7}, BuildResponseTo(ReqEraseFlash, 7), false},
        {"a stray response after it", {TAnswerFault::Stray, 500}, Cat(Ok, BuildResponse(StatusOk)), true},
    };
    for (const TFaultCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TModelTraits Traits;
        Traits.StartsInBootLoader = true;
        TToolEnd T(Traits);
        T.Model.SetAnswerFaults({{0, C.Fault}});
        T.SetBaud(ModelDataBaud);
        T.Request(ReqEraseFlash);
        if (C.Fault.Kind == TAnswerFault::Delay) {
            EXPECT_TRUE(T.Run(4 * kSecond).empty());
        }
        EXPECT_EQ(T.Run(10 * kSecond), C.Expected);
        EXPECT_EQ(T.Model.Counters().Erases, C.Erased ? 1 : 0);
        EXPECT_EQ(T.Model.Counters().FaultsApplied[C.Fault.Kind], 1);
    }
}

TEST(DeviceModel, AnEchoIsTheLastReplyWithABadChecksumAt4800EvenAfterARestart)
{
    TToolEnd T;
    T.Model.SetAnswerFaults({{1, {TAnswerFault::Echo, 300}}});
    T.Command(CmdStartBoot);
    const TBytes Ready = BuildReply("READY TO UPGRADE");
    EXPECT_EQ(T.Run(kSecond), Ready);
    // "GOING OFFLINE", then the device restarts into its boot loader; the
    // line still carries the echo of the reply before at 4800.
    T.Command(CmdUpgrade);
    TBytes Echo = BuildReply("GOING OFFLINE");
    Echo.back() = uint8_t(Echo.back() + 1);
    EXPECT_EQ(T.Run(2 * kSecond), Cat(BuildReply("GOING OFFLINE"), Echo));
    EXPECT_EQ(T.Model.Mode(), TModelMode::BootLoader);
    EXPECT_FALSE(T.Done.back().Intact);
}

TEST(DeviceModel, TheLineLostCutsWhatIsOnItAndTheDeviceComesBackAsTold)
{
    TToolEnd T;
    T.Command(CmdStartBoot);
    // The reply (23 bytes at 4800) is on its way 30 ms after the command's 6 bytes.
    T.Run(6 * ByteNanos(ModelCommandBaud) + 20 * kMilli + 5 * ByteNanos(ModelCommandBaud));
    const uint32_t Before = T.Model.Incarnation();
    T.Model.LoseLine(T.Now);
    EXPECT_FALSE(T.Model.Present());
    EXPECT_TRUE(T.Run(kSecond).empty());
    EXPECT_TRUE(T.Done.empty());  // the cut reply never arrives whole
    T.Model.RestoreLine(T.Now, true);
    EXPECT_EQ(T.Model.Mode(), TModelMode::Starting);
    EXPECT_EQ(T.Model.Baud(), ModelDataBaud);
    T.Run(kSecond);
    EXPECT_EQ(T.Model.Mode(), TModelMode::BootLoader);
    EXPECT_GT(T.Model.Incarnation(), Before);
    // A silent reset is told apart for the campaign.
    T.Model.Reset(T.Now, false);
    EXPECT_EQ(T.Model.LastSilentIncarnation(), T.Model.Incarnation());
    T.Run(kSecond);
    EXPECT_EQ(T.Model.Mode(), TModelMode::Application);
}

TEST(DeviceModel, TraitsHoldUntilHealed)
{
    TModelTraits Traits;
    Traits.NeverOffline = 1;
    Traits.NeverAnswers = false;
    Traits.BootStart = 5 * kSecond;
    TToolEnd T(Traits);
    T.Command(CmdUpgrade);
    EXPECT_EQ(T.Run(kSecond), BuildReply("GOING OFFLINE"));
    EXPECT_EQ(T.Model.Mode(), TModelMode::Application);  // stayed
    T.Model.Heal();
    T.Command(CmdUpgrade);
    T.Run(kSecond);
    T.SetBaud(ModelDataBaud);
    T.Request(ReqPoll);  // a sound boot loader starts in 100 ms
    EXPECT_EQ(T.Run(kSecond), BuildResponseTo(ReqPoll, StatusOk));

    TModelTraits Mute;
    Mute.NeverAnswers = true;
    TToolEnd M(Mute);
    M.Command(CmdUpgrade);
    EXPECT_TRUE(M.Run(kSecond).empty());
    EXPECT_EQ(M.Model.Target(), TModelMode::BootLoader);  // it went, without a word
}

TEST(DeviceModel, ABootLoaderGoingBackWhenPolledRestartsIntoTheApplicationUnanswered)
{
    TModelTraits Traits;
    Traits.NeverOffline = 3;
    TToolEnd T(Traits);
    T.Command(CmdUpgrade);
    EXPECT_EQ(T.Run(kSecond), BuildReply("GOING OFFLINE"));
    EXPECT_EQ(T.Model.Mode(), TModelMode::BootLoader);
    const uint32_t Loader = T.Model.Incarnation();
    T.SetBaud(ModelDataBaud);
    T.Request(ReqPoll);
    EXPECT_TRUE(T.Run(kSecond).empty());
    EXPECT_EQ(T.Model.Mode(), TModelMode::Application);
    EXPECT_EQ(T.Model.BackToApplicationFrom(), Loader);
    EXPECT_EQ(T.Model.BackToApplicationIncarnation(), T.Model.Incarnation());
    EXPECT_EQ(T.Model.Counters().BackToApplication, 1);
    // It is the application now, at 4800.
    T.SetBaud(ModelCommandBaud);
    T.Command(CmdFwId);
    EXPECT_EQ(T.Run(kSecond), BuildReply("FW 2.06"));

    // "GOING OFFLINE" and staying, told as the truth (4): where the device
    // is after the frame is its application, as before.
    Traits.NeverOffline = 4;
    TToolEnd S(Traits);
    S.Command(CmdUpgrade);
    EXPECT_EQ(S.Run(kSecond), BuildReply("GOING OFFLINE"));
    ASSERT_EQ(S.Done.size(), 1u);
    const TSentFrame& F = S.Model.Sent(S.Done[0].Tag);
    EXPECT_EQ(F.IncarnationAfter, S.Model.Incarnation());
    EXPECT_EQ(F.ModeAfter, TModelMode::Application);
}

TEST(DeviceModel, TheApplicationChattersAt4800OnlyInItsApplicationAndRightAfterItStarts)
{
    TToolEnd T;
    T.Model.SetChatter({500 * kMilli, 7});
    const TBytes Heard = T.Run(20 * kSecond);
    const int Sent = T.Model.Counters().ChatterSent;
    EXPECT_GE(Sent, 10);
    EXPECT_LE(Sent, 80);
    for (const TToolArrival& A : T.Done) {
        EXPECT_TRUE(A.Intact);
        EXPECT_EQ(T.Model.Sent(A.Tag).Kind, TSentFrame::Chatter);
        EXPECT_TRUE(T.Model.Sent(A.Tag).Reply);
    }
    // In its boot loader it says nothing of the kind.
    T.Command(CmdUpgrade);
    T.Run(kSecond);
    ASSERT_EQ(T.Model.Mode(), TModelMode::BootLoader);
    const int Before = T.Model.Counters().ChatterSent;
    T.Run(10 * kSecond);
    EXPECT_EQ(T.Model.Counters().ChatterSent, Before);
    // A healed device goes on: the chatter is no fault.
    T.Model.Heal();
    T.Model.Reset(T.Now, false);
    T.Run(20 * kSecond);
    EXPECT_GT(T.Model.Counters().ChatterSent, Before);
}

TEST(DeviceModel, NoiseIsABurstAtTheToolsRateBehindTheAnswerNeverAStartPair)
{
    for (int32_t Pattern = 0; Pattern < 64; ++Pattern) {
        SCOPED_TRACE(Pattern);
        TModelTraits Traits;
        Traits.StartsInBootLoader = true;
        TToolEnd T(Traits);
        T.SetBaud(ModelDataBaud);
        T.Model.SetAnswerFaults({{0, {TAnswerFault::Noise, Pattern * 4096 + 100}}});
        T.Request(ReqPoll);
        const TBytes Bytes = T.Run(kSecond);
        const TBytes Answer = BuildResponseTo(ReqPoll, StatusOk);
        ASSERT_GT(Bytes.size(), Answer.size());
        ASSERT_LE(Bytes.size(), Answer.size() + 4);
        EXPECT_EQ(TBytes(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Answer.size())), Answer);
        for (size_t I = Answer.size() + 1; I < Bytes.size(); ++I)
            EXPECT_FALSE(Bytes[I - 1] == Dle && Bytes[I] == ResponseStart);
        ASSERT_EQ(T.Done.size(), 2u);
        EXPECT_EQ(T.Model.Sent(T.Done[1].Tag).Kind, TSentFrame::Noise);
        EXPECT_GE(T.Model.Sent(T.Done[1].Tag).At, 100 * kMilli);
    }
}

}  // namespace
}  // namespace sim
