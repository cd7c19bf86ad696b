// Frame builders and ChecksumOk against the protocol's worked examples.
#include <gtest/gtest.h>

#include <vector>

#include "link/Frames.h"

using namespace devlink;
using Bytes = std::vector<uint8_t>;

namespace {

// Compares the bytes written by the frame builders with frames spelled out by hand, and checks
// ChecksumOk and GetCommandStr. The helpers Command, ShortRequest and Block give a builder a large
// enough buffer and return just the bytes it reports as written, so a refused frame comes back
// empty. Most Program tests vary the image or the position and follow the effect on address,
// stuffing, checksum and size. A 0x10 between the framing pairs is doubled on the wire but summed
// once.
Bytes Command(uint8_t Code)
{
    uint8_t Buf[CommandFrameSize];
    const int32_t N = BuildCommandFrame(Code, Buf, sizeof Buf);
    return Bytes(Buf, Buf + N);
}

Bytes ShortRequest(uint8_t Type)
{
    // The maximum size is needed even for a plain 8-byte request: the builder checks for the worst
    // case before it writes, not for the size this type needs.
    uint8_t Buf[ShortRequestMaxSize];
    const int32_t N = BuildShortRequest(Type, Buf, sizeof Buf);
    return Bytes(Buf, Buf + N);
}

// One build as the tests see it: the wire bytes, the image position after the call, and whether
// the builder reported the end of the image.
struct TBlock {
    Bytes Wire;
    int32_t Pos;
    bool Ended;
};

// The builder advances Pos through its argument, so the Pos returned here is the new position,
// while the caller's own value is unchanged.
TBlock Block(const std::vector<uint8_t>& Image, int32_t Pos, int32_t Offset = 0xF4000)
{
    // Must not be smaller than ProgramBlockMaxSize, or the builder would refuse every block. The
    // contents are copied out before the next call overwrites them.
    static uint8_t Buf[2100];
    const TBlockResult R =
        BuildProgramBlock(Image.data(), int32_t(Image.size()), Pos, Offset, Buf, sizeof Buf);
    return {Bytes(Buf, Buf + R.Size), Pos, R.ImageEnded};
}

Bytes Concat(std::initializer_list<Bytes> Parts)
{
    Bytes Out;
    for (const Bytes& P : Parts)
        Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

}  // namespace

TEST(Frames, CommandFramesMatchTheWorkedExamples)
{
    EXPECT_EQ(Command(CmdStartBoot), (Bytes{0x55, 0x30, 0x3F, 0x02, 0xF6, 0xBC}));
    EXPECT_EQ(Command(CmdUpgrade), (Bytes{0x55, 0x30, 0x3F, 0x02, 0x69, 0x2F}));
    EXPECT_EQ(Command(CmdFwId), (Bytes{0x55, 0x30, 0x3F, 0x02, 0x03, 0xC9}));
}

TEST(Frames, ShortRequestsMatchTheWorkedExamples)
{
    EXPECT_EQ(ShortRequest(ReqPoll), (Bytes{0x10, 0x04, 0x04, 0x00, 0x01, 0x05, 0x10, 0x05}));
    EXPECT_EQ(ShortRequest(ReqEraseFlash), (Bytes{0x10, 0x04, 0x04, 0x00, 0x02, 0x06, 0x10, 0x05}));
    EXPECT_EQ(ShortRequest(ReqStartApplication), (Bytes{0x10, 0x04, 0x04, 0x00, 0x04, 0x08, 0x10, 0x05}));
    // The checksum covers the content between the framing pairs: 04+00+06 = 0A.
    EXPECT_EQ(ShortRequest(ReqFwId), (Bytes{0x10, 0x04, 0x04, 0x00, 0x06, 0x0A, 0x10, 0x05}));
    // A type whose checksum is 0x10 would have it doubled.
    EXPECT_EQ(ShortRequest(0x0C), (Bytes{0x10, 0x04, 0x04, 0x00, 0x0C, 0x10, 0x10, 0x10, 0x05}));
}

TEST(Frames, BuildersWriteNothingIntoATooSmallBuffer)
{
    uint8_t Buf[ProgramBlockMaxSize] = {};
    EXPECT_EQ(BuildCommandFrame(CmdUpgrade, Buf, CommandFrameSize - 1), 0);
    EXPECT_EQ(BuildShortRequest(ReqPoll, Buf, ShortRequestMaxSize - 1), 0);
    // Filled with 0x10 so that data written by mistake would show up in the zeroed buffer.
    std::vector<uint8_t> Image(2048, 0x10);
    int32_t Pos = 0;
    // A refusal for lack of room leaves the position alone, so the same block can be built again
    // with a larger buffer.
    EXPECT_EQ(BuildProgramBlock(Image.data(), 2048, Pos, 0, Buf, ProgramBlockMaxSize - 1).Size, 0);
    EXPECT_EQ(Pos, 0);
    for (uint8_t B : Buf)
        ASSERT_EQ(B, 0);
}

TEST(Frames, ProgramBlockAddressFollowsImagePos)
{
    const std::vector<uint8_t> Image(40960, 0);
    // After the start pair come the length, low byte first (0x0408 = 1032: 2 length, 1 type, 4
    // address, 1024 data, 1 checksum), the type 03 and the address, also low byte first. Position
    // 0x9C00 gives 0xF4000 + 0x9C00 = 0xFDC00, sent as 00 DC 0F 00.
    const struct { int32_t Pos; Bytes Head; } Cases[] = {
        {0x0000, {0x10, 0x04, 0x08, 0x04, 0x03, 0x00, 0x40, 0x0F, 0x00}},
        {0x0400, {0x10, 0x04, 0x08, 0x04, 0x03, 0x00, 0x44, 0x0F, 0x00}},
        {0x9C00, {0x10, 0x04, 0x08, 0x04, 0x03, 0x00, 0xDC, 0x0F, 0x00}},
    };
    for (const auto& C : Cases) {
        const TBlock B = Block(Image, C.Pos);
        ASSERT_GE(B.Wire.size(), C.Head.size());
        EXPECT_EQ(Bytes(B.Wire.begin(), B.Wire.begin() + 9), C.Head) << C.Pos;
        EXPECT_EQ(B.Pos, C.Pos + 1024);
        EXPECT_FALSE(B.Ended);
    }
}

TEST(Frames, ProgramBlockDataAndChecksumStuffing)
{
    const Bytes Head{0x10, 0x04, 0x08, 0x04, 0x03, 0x00, 0x40, 0x0F, 0x00};
    const Bytes End{0x10, 0x05};
    std::vector<uint8_t> Image(1024, 0x00);
    // The header sums to 08+04+03+00+40+0F+00 = 5E and zero data adds nothing.
    EXPECT_EQ(Block(Image, 0).Wire, Concat({Head, Bytes(1024, 0x00), {0x5E}, End}));

    Image[0] = 0x10;
    TBlock B = Block(Image, 0);
    EXPECT_EQ(B.Wire, Concat({Head, {0x10, 0x10}, Bytes(1023, 0x00), {0x6E}, End}));
    EXPECT_EQ(B.Wire.size(), 1037u);

    // 5E + B2 = 110, whose low byte is 10.
    Image[0] = 0xB2;  // checksum 0x10, doubled
    B = Block(Image, 0);
    EXPECT_EQ(B.Wire, Concat({Head, {0xB2}, Bytes(1023, 0x00), {0x10, 0x10}, End}));
    EXPECT_EQ(B.Wire.size(), 1037u);

    // 1024 times 0x10 is 0x4000, which adds nothing to the low byte, so the checksum is 5E again.
    // The size is 9 + 2048 + 1 + 2 = 2060.
    Image.assign(1024, 0x10);
    B = Block(Image, 0);
    EXPECT_EQ(B.Wire, Concat({Head, Bytes(2048, 0x10), {0x5E}, End}));
    EXPECT_EQ(B.Wire.size(), 2060u);
}

TEST(Frames, ProgramBlockStuffsAnAddressByteInPlace)
{
    const std::vector<uint8_t> Image(0x1400, 0x01);
    // 0xC0000 + 0x1000 = 0xC1000, so the second address byte is 0x10 and is doubled; the data then
    // starts one byte later.
    const TBlock B = Block(Image, 0x1000, 0xC0000);
    EXPECT_EQ(Bytes(B.Wire.begin(), B.Wire.begin() + 12),
              (Bytes{0x10, 0x04, 0x08, 0x04, 0x03, 0x00, 0x10, 0x10, 0x0C, 0x00, 0x01, 0x01}));
}

TEST(Frames, ProgramBlockLengthGrowsByOneForEachDataDle)
{
    // 1023 is the largest count that leaves the last byte free for the checksum adjustment below.
    for (int K : {0, 1, 7, 100, 1023}) {
        std::vector<uint8_t> Image(1024, 0x01);
        for (int I = 0; I < K; ++I)
            Image[I] = 0x10;
        // Keep the checksum clear of 0x10: adjust the last byte.
        uint8_t Sum = 0x0F + 0x00 + 0x40 + 0x0F;
        // The start value is the header's sum, 5E. Each Dle in place of a 01 adds 0F, so K = 1
        // gives 6D. A doubled checksum would add a byte that this test does not count.
        for (uint8_t V : Image)
            Sum = uint8_t(Sum + V);
        if (Sum == 0x10)
            Image[1023] = 0x02;
        const TBlock B = Block(Image, 0);
        EXPECT_EQ(B.Wire.size(), size_t(1036 + K)) << K;
    }
}

TEST(Frames, ProgramBlockIsBuiltOnlyWhole)
{
    const std::vector<uint8_t> Image(40960, 0x22);
    // Filling the last block does not report the end; the next call does. From 40000 just 960
    // bytes remain, so nothing is built, yet the position still moves to 40960.
    const struct { int32_t Pos; int32_t After; bool Ended; } Cases[] = {
        {39 * 1024, 40960, false},  // the last block fills exactly
        {40960, 40960, true},       // nothing left
        {40000, 40960, true},       // a partial block is not built
    };
    for (const auto& C : Cases) {
        const TBlock B = Block(Image, C.Pos);
        EXPECT_EQ(B.Pos, C.After) << C.Pos;
        EXPECT_EQ(B.Ended, C.Ended) << C.Pos;
        EXPECT_EQ(B.Wire.empty(), C.Ended) << C.Pos;
    }
}

TEST(Frames, ChecksumOkAcceptsTheReceivedExamples)
{
    const Bytes Ready{0x55, 0x3F, 0x30, 0x13, 0x5D, 0x00, 0x52, 0x45, 0x41, 0x44, 0x59, 0x20,
                      0x54, 0x4F, 0x20, 0x55, 0x50, 0x47, 0x52, 0x41, 0x44, 0x45, 0x94};
    const Bytes Offline{0x55, 0x3F, 0x30, 0x10, 0x5D, 0x00, 0x47, 0x4F, 0x49, 0x4E,
                        0x47, 0x20, 0x4F, 0x46, 0x46, 0x4C, 0x49, 0x4E, 0x45, 0xC8};
    // The first argument is the number of bytes summed, and the byte just after them is the
    // checksum. Hence size - 1 here, and 5 for a 6-byte command.
    EXPECT_TRUE(ChecksumOk(int32_t(Ready.size()) - 1, Ready.data()));
    EXPECT_TRUE(ChecksumOk(int32_t(Offline.size()) - 1, Offline.data()));
    // Response contents after de-stuffing; the checksum is the last byte.
    for (const Bytes& Content : {Bytes{0, 0, 0, 0, 0}, Bytes{0, 0, 0, 0xFD, 0xFD},
                                 Bytes{0x10, 0, 0, 0, 0x10}}) {
        EXPECT_TRUE(ChecksumOk(int32_t(Content.size()) - 1, Content.data()));
    }
    // Every command frame sent is itself well summed.
    for (uint8_t Code : {CmdStartBoot, CmdUpgrade, CmdFwId})
        EXPECT_TRUE(ChecksumOk(5, Command(Code).data()));

    Bytes Bad = Ready;
    // 0x59 becomes 0x58, so the sum ends in 93 while the frame still says 94.
    Bad[10] ^= 1;
    EXPECT_FALSE(ChecksumOk(int32_t(Bad.size()) - 1, Bad.data()));
}

TEST(Frames, ChecksumOkOfZeroBytesTestsTheFirstByte)
{
    const uint8_t Zero[] = {0x00};
    const uint8_t One[] = {0x01};
    // The sum of no bytes is 0, so the first byte passes as a checksum when it is 0.
    EXPECT_TRUE(ChecksumOk(0, Zero));
    EXPECT_FALSE(ChecksumOk(0, One));
}

TEST(Frames, GetCommandStrNamesEachRequest)
{
    const struct { uint8_t Type; const char* Text; } Cases[] = {
        {ReqPoll, "Poll"}, {ReqEraseFlash, "Erase Flash"}, {ReqProgram, "Program"},
        {ReqStartApplication, "Start Application"}, {ReqFwId, "Fw Id"}, {0, ""}, {5, ""}, {255, ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(GetCommandStr(C.Type), C.Text) << int(C.Type);
}
