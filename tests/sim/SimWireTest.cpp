/*
 * Checks the simulator's wire format in both directions against bytes written out by hand. The
 * builders are compared with whole frames, the two parsers are fed one byte at a time as a serial
 * line would deliver them, and DecodeRequest gets content with framing and stuffing already
 * removed. Damaged input matters as much as good input: a parser still reports a frame with a bad
 * checksum or bad stuffing, and flags it.
 */
#include <gtest/gtest.h>

#include "SimWire.h"

namespace sim {
namespace {

TEST(SimWire, RepliesMatchTheWorkedExamples)
{
    // The fourth byte counts what follows it: two fixed bytes, the text and the checksum. 16
    // letters give 19, or 0x13. The checksum is the low byte of the sum of everything before it;
    // for the empty text below that sum is 0x124, hence 0x24.
    EXPECT_EQ(BuildReply("READY TO UPGRADE"),
              (TBytes{0x55, 0x3F, 0x30, 0x13, 0x5D, 0x00, 0x52, 0x45, 0x41, 0x44, 0x59, 0x20,
                      0x54, 0x4F, 0x20, 0x55, 0x50, 0x47, 0x52, 0x41, 0x44, 0x45, 0x94}));
    EXPECT_EQ(BuildReply("GOING OFFLINE"),
              (TBytes{0x55, 0x3F, 0x30, 0x10, 0x5D, 0x00, 0x47, 0x4F, 0x49, 0x4E, 0x47, 0x20,
                      0x4F, 0x46, 0x46, 0x4C, 0x49, 0x4E, 0x45, 0xC8}));
    EXPECT_EQ(BuildReply(""), (TBytes{0x55, 0x3F, 0x30, 0x03, 0x5D, 0x00, 0x24}));
    // The body length byte cannot exceed 41: a longer text is cut.
    const TBytes Long = BuildReply(std::string(60, 'A'));
    // 4 bytes up to and including the length, then 41: two fixed bytes, 38 of the 60 letters and
    // the checksum.
    EXPECT_EQ(Long.size(), 45u);
    EXPECT_EQ(Long[3], 41);
}

TEST(SimWire, ResponsesAreStuffedAndSummed)
{
    // Zeros before the status, never the type of the request answered.
    EXPECT_EQ(BuildResponse(StatusOk), (TBytes{0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03}));
    // The zeros add nothing, so the checksum equals the status.
    EXPECT_EQ(BuildResponse(StatusCmdError), (TBytes{0x10, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xFD, 0x10, 0x03}));
    // A status and checksum of 0x10: both doubled.
    EXPECT_EQ(BuildResponse(0x10), (TBytes{0x10, 0x02, 0x00, 0x00, 0x00, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03}));
    // A bad checksum that lands on 0x10 is still stuffed.
    EXPECT_EQ(BuildResponse(0x0F, true), (TBytes{0x10, 0x02, 0x00, 0x00, 0x00, 0x0F, 0x10, 0x10, 0x10, 0x03}));
    // 0x55 + 0x30 + 0x3F + 0x02 + 0xF6 is 0x1BC, of which 0xBC is sent.
    EXPECT_EQ(BuildCommand(CmdStartBoot), (TBytes{0x55, 0x30, 0x3F, 0x02, 0xF6, 0xBC}));
}

TEST(SimWire, CommandParserFindsFramesBetweenNoise)
{
    TCommandParser Parser;
    // Noise, a false start (55 55), a reply-shaped header, then a frame.
    const TBytes Stream{0x00, 0x55, 0x55, 0x3F, 0x30, 0x55, 0x30, 0x3F, 0x02, 0x69, 0x2F,
                        0x55, 0x30, 0x3F, 0x02, 0x03, 0x00};
    std::vector<TCommandParser::TResult> Done;
    for (uint8_t B : Stream)
        if (auto R = Parser.Feed(B); R.Complete)
            Done.push_back(R);
    // The second frame adds up to 0xC9 but carries 0x00. It must still be counted, with
    // ChecksumGood false.
    ASSERT_EQ(Done.size(), 2u);
    EXPECT_EQ(Done[0].Code, CmdUpgrade);
    EXPECT_TRUE(Done[0].ChecksumGood);
    EXPECT_EQ(Done[1].Code, CmdFwId);
    EXPECT_FALSE(Done[1].ChecksumGood);
}

// For a row with Complete false, StuffingGood and Content are not compared.
struct TRequestCase {
    const char* Name;
    TBytes Wire;
    bool Complete;
    bool StuffingGood;
    TBytes Content;
};

TEST(SimWire, RequestParserTable)
{
    // Content keeps the checksum but loses the framing and the doubling. In "lone DLE" the 0x10
    // before 0x07 is dropped, 0x07 is kept and the stuffing is marked bad. In "restart inside" a
    // new 10 04 throws away the 0x01 collected so far.
    const TRequestCase Cases[] = {
        {"poll", {0x10, 0x04, 0x04, 0x00, 0x01, 0x05, 0x10, 0x05}, true, true, {0x04, 0x00, 0x01, 0x05}},
        {"noise first", {0x55, 0x10, 0x99, 0x10, 0x04, 0x04, 0x00, 0x02, 0x06, 0x10, 0x05}, true, true,
         {0x04, 0x00, 0x02, 0x06}},
        {"doubled DLE", {0x10, 0x04, 0x10, 0x10, 0x10, 0x05}, true, true, {0x10}},
        {"lone DLE", {0x10, 0x04, 0x01, 0x10, 0x07, 0x10, 0x05}, true, false, {0x01, 0x07}},
        {"restart inside", {0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x05}, true, true, {0x02}},
        {"unterminated", {0x10, 0x04, 0x01, 0x02}, false, true, {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TRequestParser Parser;
        TRequestParser::TResult Last;
        for (uint8_t B : C.Wire)
            if (auto R = Parser.Feed(B); R.Complete)
                Last = R;
        EXPECT_EQ(Last.Complete, C.Complete);
        if (C.Complete) {
            EXPECT_EQ(Last.StuffingGood, C.StuffingGood);
            EXPECT_EQ(Last.Content, C.Content);
        }
    }
}

TEST(SimWire, RequestParserDropsOverlongFrames)
{
    TRequestParser Parser;
    // 10 04 opens a frame, so the bytes that follow count as content.
    Parser.Feed(0x10);
    Parser.Feed(0x04);
    TRequestParser::TResult Last;
    // Feeds at most one byte more than the limit and stops at the first result, so that a later
    // one cannot overwrite it.
    for (size_t I = 0; I <= MaxRequestContent && !Last.Complete; ++I)
        Last = Parser.Feed(0x01);
    EXPECT_TRUE(Last.Complete);
    EXPECT_TRUE(Last.Overflow);
    // The parser must be ready for a new frame without being reset.
    EXPECT_TRUE(Parser.Idle());
}

TEST(SimWire, DecodeProgramBlock)
{
    // Low bytes come first: 08 04 is a length of 1032, which counts itself and the checksum, and
    // 00 44 0F is the address 0xF4400.
    TBytes Content{0x08, 0x04, 0x03, 0x00, 0x44, 0x0F, 0x00};
    Content.resize(Content.size() + BlockDataSize, 0x10);
    // Added last, as it covers the header and the data.
    Content.push_back(ByteSum(Content.data(), Content.size()));
    const TRequest R = DecodeRequest(Content);
    EXPECT_TRUE(R.LengthGood);
    EXPECT_TRUE(R.ChecksumGood);
    EXPECT_EQ(R.Type, ReqProgram);
    EXPECT_EQ(R.Address, 0xF4400u);
    ASSERT_NE(R.Data, nullptr);
    EXPECT_EQ(R.Data[0], 0x10);
    Content[1] = 0x05;  // length 1288: wrong
    EXPECT_FALSE(DecodeRequest(Content).LengthGood);
    // Content too short for a request must come back as a bad checksum.
    EXPECT_FALSE(DecodeRequest(TBytes{0x04, 0x00}).ChecksumGood);
}

}  // namespace
}  // namespace sim
