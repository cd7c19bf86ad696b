// The de-framer's byte machines fed from RxBuffer, without a port.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/Deframer.h"
#include "link/Frames.h"
#include "link/Link.h"

using namespace devlink;
using Bytes = std::vector<uint8_t>;

namespace {

const Bytes BootCommand{0x55, 0x30, 0x3F, 0x02, 0xF6, 0xBC};
const Bytes ReadyReply{0x55, 0x3F, 0x30, 0x13, 0x5D, 0x00, 0x52, 0x45, 0x41, 0x44, 0x59, 0x20,
                       0x54, 0x4F, 0x20, 0x55, 0x50, 0x47, 0x52, 0x41, 0x44, 0x45, 0x94};
const Bytes OfflineReply{0x55, 0x3F, 0x30, 0x10, 0x5D, 0x00, 0x47, 0x4F, 0x49, 0x4E,
                         0x47, 0x20, 0x4F, 0x46, 0x46, 0x4C, 0x49, 0x4E, 0x45, 0xC8};

Bytes Concat(std::initializer_list<Bytes> Parts)
{
    Bytes Out;
    for (const Bytes& P : Parts)
        Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

// A reply with body length L, text bytes counting up, and a good checksum.
Bytes Reply(uint8_t L)
{
    Bytes R{0x55, 0x3F, 0x30, L};
    const int Tail = L < 2 ? 0 : L - 1;  // bytes between L and the checksum
    for (int I = 0; I < Tail; ++I)
        R.push_back(uint8_t(I == 0 ? TextReplyCode : 0x40 + I));
    uint8_t Sum = 0;
    for (uint8_t B : R)
        Sum = uint8_t(Sum + B);
    R.push_back(Sum);
    return R;
}

class Deframer : public ::testing::Test {
protected:
    std::unique_ptr<TLinkState> S = std::make_unique<TLinkState>();

    void DataMode() { S->ProgrammerStatus = 1; }

    // One read followed by one call of the machines; true when the call
    // ended at a command-mode frame end or skip.
    bool Call(const Bytes& Read = {})
    {
        EXPECT_EQ(AppendRx(*S, Read.data(), int32_t(Read.size())), int32_t(Read.size()));
        const bool Ended = ScanRxBuffer(*S);
        EXPECT_LE(0, S->RxScanPos);
        EXPECT_LE(S->RxScanPos, S->RxCount);
        return Ended;
    }

    Bytes Frame() const
    {
        const int32_t N = S->ProgrammerStatus == 1 ? S->RxFrameLen : S->RxFrameLen + 1;
        return Bytes(S->RxFrame, S->RxFrame + N);
    }

    // What the receive handler does: call, take a completed frame, and call
    // again while the raw buffer is not empty.
    std::vector<Bytes> Receive(const Bytes& Read)
    {
        std::vector<Bytes> Frames;
        Bytes Next = Read;
        do {
            Call(Next);
            Next.clear();
            if (S->RxFrameReady) {
                S->RxFrameReady = false;
                Frames.push_back(Frame());
            }
        } while (S->RxCount != 0);
        return Frames;
    }
};

}  // namespace

TEST_F(Deframer, CommandEchoIsSkippedByItsLengthThenTheReplyCompletes)
{
    for (size_t Noise : {0u, 1u, 5u}) {
        S = std::make_unique<TLinkState>();
        const Bytes Read = Concat({Bytes(Noise, 0xAA), BootCommand, ReadyReply});
        EXPECT_TRUE(Call(Read));
        EXPECT_FALSE(S->RxFrameReady);
        EXPECT_EQ(S->RxScanPos, int32_t(Noise + 6)) << Noise;
        EXPECT_EQ(S->RxState, RxIdle);
        EXPECT_TRUE(Call());
        ASSERT_TRUE(S->RxFrameReady);
        EXPECT_EQ(Frame(), ReadyReply);
        EXPECT_EQ(S->RxFrameLen, 22);
        EXPECT_TRUE(ReplyOk(*S));
        EXPECT_EQ(S->RxCount, 0) << "the reply ended with the last byte";
    }
}

TEST_F(Deframer, SkipWithoutTheLengthByteGoesToTheEndOfWhatArrived)
{
    EXPECT_TRUE(Call({0x55, 0x30, 0x3F}));
    EXPECT_EQ(S->RxScanPos, 3);
    EXPECT_EQ(S->RxState, RxIdle);
    // The skip is bounded by what arrived when the length is large.
    S = std::make_unique<TLinkState>();
    EXPECT_TRUE(Call({0x55, 0x30, 0x3F, 0x20, 0x01}));
    EXPECT_EQ(S->RxScanPos, 5);
}

TEST_F(Deframer, TwoRepliesInOneReadCompleteOnePerCall)
{
    EXPECT_TRUE(Call(Concat({ReadyReply, OfflineReply})));
    ASSERT_TRUE(S->RxFrameReady);
    EXPECT_EQ(Frame(), ReadyReply);
    EXPECT_EQ(S->RxScanPos, int32_t(ReadyReply.size()));
    S->RxFrameReady = false;
    EXPECT_TRUE(Call());
    ASSERT_TRUE(S->RxFrameReady);
    EXPECT_EQ(Frame(), OfflineReply);
    EXPECT_EQ(S->RxCount, 0);
    EXPECT_EQ(S->RxScanPos, 0);
}

TEST_F(Deframer, ReplySplitAnywhereCompletesWithItsLastByte)
{
    for (size_t Cut = 1; Cut < OfflineReply.size(); ++Cut) {
        S = std::make_unique<TLinkState>();
        EXPECT_FALSE(Call(Bytes(OfflineReply.begin(), OfflineReply.begin() + Cut)));
        EXPECT_FALSE(S->RxFrameReady) << Cut;
        EXPECT_TRUE(Call(Bytes(OfflineReply.begin() + Cut, OfflineReply.end())));
        ASSERT_TRUE(S->RxFrameReady) << Cut;
        EXPECT_EQ(Frame(), OfflineReply);
    }
}

TEST_F(Deframer, BrokenHeaderDropsTheFrameAndItsSecondSync)
{
    // The second 0x55 arrives where 0x30 is expected: it starts nothing.
    const auto Frames = Receive(Concat({{0x55, 0x3F, 0x55, 0x3F, 0x30, 0x03, 0x5D, 0x00, 0x00}, OfflineReply}));
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0], OfflineReply);
}

TEST_F(Deframer, BodyLengthDecidesTheReplySize)
{
    const struct { uint8_t L; int32_t FrameLen; } Cases[] = {
        {0, 4}, {1, 4}, {2, 5}, {3, 6}, {41, 44},
    };
    for (const auto& C : Cases) {
        S = std::make_unique<TLinkState>();
        const Bytes R = Reply(C.L);
        ASSERT_EQ(R.size(), size_t(C.FrameLen + 1));
        const auto Frames = Receive(R);
        ASSERT_EQ(Frames.size(), 1u) << int(C.L);
        EXPECT_EQ(S->RxFrameLen, C.FrameLen);
        EXPECT_EQ(Frames[0], R);
        EXPECT_TRUE(ChecksumOk(C.FrameLen, Frames[0].data()));
    }
    // 42 and more: never completed; the reply after it still is.
    for (uint8_t L : {42, 43, 200, 255}) {
        S = std::make_unique<TLinkState>();
        Bytes Long{0x55, 0x3F, 0x30, L};
        Long.resize(Long.size() + L, 0x00);
        const auto Frames = Receive(Concat({Long, OfflineReply}));
        ASSERT_EQ(Frames.size(), 1u) << int(L);
        EXPECT_EQ(Frames[0], OfflineReply);
    }
}

TEST_F(Deframer, HeaderByte0x0FIsAcceptedLike0x3F)
{
    Bytes R = OfflineReply;
    R[1] = 0x0F;
    R.back() = uint8_t(R.back() - 0x30);
    const auto Frames = Receive(R);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_TRUE(ChecksumOk(int32_t(R.size()) - 1, Frames[0].data()));
}

TEST_F(Deframer, DataModeResponses)
{
    const struct { const char* Name; Bytes Wire; Bytes Content; } Cases[] = {
        {"ok", {0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03}, {0, 0, 0, 0, 0}},
        {"cmd error", {0x10, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xFD, 0x10, 0x03}, {0, 0, 0, 0xFD, 0xFD}},
        {"stuffed", {0x10, 0x02, 0x10, 0x10, 0x00, 0x00, 0x00, 0x10, 0x10, 0x10, 0x03},
         {0x10, 0, 0, 0, 0x10}},
        // A start pair inside a frame begins a new one: the frame before it
        // lost its end.
        {"dle stx inside", {0x10, 0x02, 0x01, 0x10, 0x02, 0x03, 0x10, 0x03}, {0x03}},
        {"closing dle garbled, then a good response",
         {0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x03, 0x10, 0x02, 0x05, 0x00, 0x01, 0x00, 0x06, 0x10, 0x03},
         {0x05, 0x00, 0x01, 0x00, 0x06}},
        {"stuffed dle then stx is content", {0x10, 0x02, 0x01, 0x10, 0x10, 0x02, 0x10, 0x03}, {0x01, 0x10, 0x02}},
        {"empty", {0x10, 0x02, 0x10, 0x03}, {}},
        {"noise first", {0x33, 0x55, 0x10, 0x02, 0x07, 0x10, 0x03}, {0x07}},
        // A DLE of noise on the idle line just before the start pair.
        {"noise dle first", {0x10, 0x10, 0x02, 0x07, 0x10, 0x03}, {0x07}},
        {"noise dles first", {0x33, 0x10, 0x10, 0x10, 0x02, 0x07, 0x10, 0x03}, {0x07}},
    };
    for (const auto& C : Cases) {
        S = std::make_unique<TLinkState>();
        DataMode();
        Call(C.Wire);
        ASSERT_TRUE(S->RxFrameReady) << C.Name;
        EXPECT_EQ(Frame(), C.Content) << C.Name;
        EXPECT_EQ(S->RxCount, 0) << C.Name;
        EXPECT_EQ(S->RxState, RxIdle) << C.Name;
    }
}

TEST_F(Deframer, DataModeHandsOverEachResponseOfOneReadInOrderAndAPartialOneNever)
{
    const Bytes First{0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03};
    const Bytes Second{0x10, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x10, 0x03};
    const Bytes HalfThird{0x10, 0x02, 0x01, 0x02, 0x03, 0x04, 0x0A};
    const struct { const char* Name; Bytes Read; std::vector<Bytes> Frames; } Cases[] = {
        {"end of one and start of the next", Concat({First, HalfThird}), {{0, 0, 0, 0, 0}}},
        {"two whole", Concat({First, Second}), {{0, 0, 0, 0, 0}, {0, 0, 0, 1, 1}}},
        {"stray dle first", Concat({{0x10, 0x07}, First, Second}), {{0, 0, 0, 0, 0}, {0, 0, 0, 1, 1}}},
        {"noise between", Concat({First, {0x33, 0x44}, Second, HalfThird}), {{0, 0, 0, 0, 0}, {0, 0, 0, 1, 1}}},
    };
    for (const auto& C : Cases) {
        S = std::make_unique<TLinkState>();
        DataMode();
        EXPECT_EQ(Receive(C.Read), C.Frames) << C.Name;
    }
    // The partial frame of the first case completes when its end arrives.
    S = std::make_unique<TLinkState>();
    DataMode();
    Receive(Concat({First, HalfThird}));
    const auto Rest = Receive({0x10, 0x03});
    ASSERT_EQ(Rest.size(), 1u);
    EXPECT_EQ(Rest[0], (Bytes{0x01, 0x02, 0x03, 0x04, 0x0A}));
    EXPECT_EQ(S->RxCount, 0);
}

TEST_F(Deframer, ANoiseSyncBeforeAReplyDoesNotSwallowIt)
{
    // A sync byte of noise, seconds before the reply, in a read of its own.
    EXPECT_FALSE(Call({0x55}));
    EXPECT_EQ(Receive(OfflineReply), std::vector<Bytes>{OfflineReply});
    // And in the same read.
    S = std::make_unique<TLinkState>();
    EXPECT_EQ(Receive(Concat({{0x55, 0x55}, ReadyReply})), std::vector<Bytes>{ReadyReply});
}

TEST_F(Deframer, DataModeNoiseDleInAnEarlierReadDoesNotSwallowTheNextResponse)
{
    DataMode();
    Call({0x10});
    EXPECT_FALSE(S->RxFrameReady);
    Call({0x10, 0x02, 0x05, 0x00, 0x01, 0x00, 0x06, 0x10, 0x03});
    ASSERT_TRUE(S->RxFrameReady);
    EXPECT_EQ(Frame(), (Bytes{0x05, 0x00, 0x01, 0x00, 0x06}));
    EXPECT_EQ(S->RxFrameStart, 1);
}

TEST_F(Deframer, EmptyingTheRawBufferGivesUpAFrameHalfRead)
{
    // A damaged response that never ended, its last byte a DLE; the core
    // gives the buffer up before its next request. The answer to it is a
    // response of its own, not a doubled DLE of the damaged one.
    DataMode();
    Call({0x10, 0x02, 0x05, 0x00, 0x03, 0x00, 0x08, 0x10});
    EXPECT_EQ(S->RxState, RxInFrameDle);
    auto Image = std::make_unique<image::TImageState>();
    TLink Link(*S, *Image);
    EmptyRxBuffer(Link);
    EXPECT_EQ(S->RxState, RxIdle);
    EXPECT_EQ(Receive({0x10, 0x02, 0x05, 0x00, 0x01, 0x00, 0x06, 0x10, 0x03}),
              std::vector<Bytes>{(Bytes{0x05, 0x00, 0x01, 0x00, 0x06})});
}

TEST_F(Deframer, DataModeNewStartPairMarksWhereTheNewFrameBegan)
{
    // The damaged frame's bytes come first; the good one's DLE is at stream
    // position 9, split over two reads.
    DataMode();
    Call({0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x03, 0x10});
    EXPECT_FALSE(S->RxFrameReady);
    Call({0x02, 0x05, 0x00, 0x01, 0x00, 0x06, 0x10, 0x03});
    ASSERT_TRUE(S->RxFrameReady);
    EXPECT_EQ(S->RxFrameStart, 9);
    EXPECT_EQ(Frame(), (Bytes{0x05, 0x00, 0x01, 0x00, 0x06}));
    EXPECT_TRUE(ResponseOk(*S));
}

TEST_F(Deframer, DataModeResponseSplitAtEveryByte)
{
    const Bytes Wire{0x10, 0x02, 0x10, 0x10, 0x00, 0x00, 0x00, 0x10, 0x10, 0x10, 0x03};
    DataMode();
    for (size_t I = 0; I < Wire.size(); ++I) {
        Call({Wire[I]});
        EXPECT_EQ(S->RxFrameReady, I + 1 == Wire.size()) << I;
    }
    EXPECT_EQ(Frame(), (Bytes{0x10, 0, 0, 0, 0x10}));
    EXPECT_EQ(S->RxCount, 0);
}

TEST_F(Deframer, DataModeDleOutsideAFrameGivesUpTheRawBuffer)
{
    DataMode();
    Call({0x10, 0x07, 0x10, 0x02, 0x05, 0x10});
    EXPECT_FALSE(S->RxFrameReady);
    EXPECT_EQ(S->RxState, RxInFrameDle);
    // Everything examined: the call leaves nothing to look at again.
    EXPECT_EQ(S->RxScanPos, S->RxCount);
    Call({0x03});
    ASSERT_TRUE(S->RxFrameReady);
    EXPECT_EQ(Frame(), Bytes{0x05});
}

TEST_F(Deframer, ACallWithNothingNewEmptiesTheRawBuffer)
{
    DataMode();
    Call({0x01, 0x02, 0x03});
    EXPECT_EQ(S->RxCount, 3);
    EXPECT_EQ(S->RxScanPos, 3);
    Call();
    EXPECT_EQ(S->RxCount, 0);
    EXPECT_EQ(S->RxScanPos, 0);
}

TEST_F(Deframer, ResponseLongerThanRxFrameIsDroppedWhole)
{
    DataMode();
    Bytes Long{0x10, 0x02};
    Long.insert(Long.end(), 100, 0x21);
    Long.insert(Long.end(), {0x10, 0x03});
    Call(Long);
    EXPECT_FALSE(S->RxFrameReady);
    EXPECT_LE(S->RxFrameLen, RxFrameSize);
    // The next response is cut as usual.
    Call({0x10, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x10, 0x03});
    ASSERT_TRUE(S->RxFrameReady);
    EXPECT_EQ(Frame(), (Bytes{0, 0, 0, 1, 1}));
    // Exactly RxFrameSize content bytes still fit.
    S->RxFrameReady = false;
    Bytes Fits{0x10, 0x02};
    Fits.insert(Fits.end(), RxFrameSize, 0x00);
    Fits.insert(Fits.end(), {0x10, 0x03});
    Call(Fits);
    EXPECT_TRUE(S->RxFrameReady);
    EXPECT_EQ(S->RxFrameLen, RxFrameSize);
}

TEST_F(Deframer, ModeChangeReturnsTheMachineToIdle)
{
    // Half a response, then command mode: the reply is cut from its sync.
    DataMode();
    Call({0x10, 0x02, 0x00, 0x00});
    EXPECT_EQ(S->RxState, RxInFrame);
    S->ProgrammerStatus = 0;
    const auto Frames = Receive(OfflineReply);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0], OfflineReply);

    // Half a reply in RxGotHeader1 (a command-mode state), then data mode.
    Call({0x55, 0x3F});
    EXPECT_EQ(S->RxState, RxGotHeader1);
    DataMode();
    Call({0x10, 0x02, 0x09, 0x10, 0x03});
    ASSERT_TRUE(S->RxFrameReady);
    EXPECT_EQ(Frame(), Bytes{0x09});
}

TEST_F(Deframer, ResponseOkNeedsStatusAndGoodChecksum)
{
    const struct { Bytes Content; bool Ok; } Cases[] = {
        {{}, false},                       // no content, no checksum
        {{0x00}, false},                   // a checksum of nothing, no status
        {{0x00, 0x00, 0x00}, false},
        {{0x01, 0x02, 0x03, 0x06}, false}, // the checksum where the status belongs: a byte lost
        {{0x05, 0x00, 0x03, 0x00, 0x08}, true},  // length, type, status, checksum
        {{0, 0, 0, 0, 0}, true},
        {{0, 0, 0, 0xFD, 0xFD}, true},
        {{0, 0, 0, 0x07, 0x07}, true},     // unknown status, still valid
        {{0, 0, 0, 0, 1}, false},          // bad checksum
    };
    for (const auto& C : Cases) {
        S = std::make_unique<TLinkState>();
        DataMode();
        Bytes Wire{0x10, 0x02};
        for (uint8_t B : C.Content) {
            Wire.push_back(B);
            if (B == Dle)
                Wire.push_back(B);
        }
        Wire.insert(Wire.end(), {0x10, 0x03});
        Call(Wire);
        ASSERT_TRUE(S->RxFrameReady);
        EXPECT_EQ(ResponseOk(*S), C.Ok) << C.Content.size();
    }
}

TEST_F(Deframer, AppendRxNeverWritesPastRxBuffer)
{
    const Bytes Big(RxBufferSize + 100, 0x00);
    EXPECT_EQ(AppendRx(*S, Big.data(), int32_t(Big.size())), RxBufferSize);
    EXPECT_EQ(AppendRx(*S, Big.data(), 1), 0);
    EXPECT_EQ(S->RxCount, RxBufferSize);
}

TEST(DeframerStates, EveryStateHasANumberOfItsOwnAndIdleIsZero)
{
    const std::set<int32_t> States{RxIdle, RxGotSync, RxInBody, RxGotHeader1, RxGotHeader2,
                                   RxGotDle, RxInFrame, RxInFrameDle};
    EXPECT_EQ(States.size(), 8u);
    EXPECT_EQ(RxIdle, 0);
}

TEST_F(Deframer, AStateOfTheOtherMachineCountsAsIdle)
{
    // The rest of a frame after its first byte: taken as a frame only by a
    // machine that believes the first byte arrived.
    const Bytes ResponseTail{0x02, 0x09, 0x10, 0x03};
    const Bytes ReplyTail(ReadyReply.begin() + 1, ReadyReply.end());
    struct TCase {
        const char* Name;
        uint8_t Mode;  // 1: data mode
        int32_t Stale;
        const Bytes& Read;
    };
    const TCase Cases[] = {
        {"RxGotSync in data mode", 1, RxGotSync, ResponseTail},
        {"RxInBody in data mode", 1, RxInBody, ResponseTail},
        {"RxGotHeader1 in data mode", 1, RxGotHeader1, ResponseTail},
        {"RxGotHeader2 in data mode", 1, RxGotHeader2, ResponseTail},
        {"RxGotDle in command mode", 0, RxGotDle, ReplyTail},
        {"RxInFrame in command mode", 0, RxInFrame, ReplyTail},
        {"RxInFrameDle in command mode", 0, RxInFrameDle, ReplyTail},
    };
    for (const TCase& C : Cases) {
        S = std::make_unique<TLinkState>();
        S->ProgrammerStatus = C.Mode;
        S->RxMode = C.Mode;  // no mode change for the scan to see
        S->RxState = C.Stale;
        Receive(C.Read);
        EXPECT_FALSE(S->RxFrameReady) << C.Name;
        EXPECT_EQ(S->RxState, RxIdle) << C.Name;
    }
}
