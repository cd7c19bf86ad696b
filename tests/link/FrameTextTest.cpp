// Frames told in words for a trace: the worked examples of the wire format,
// a long Program block, and frames whose checksum or shape is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/WorkingImage.h"
#include "link/EscapedText.h"
#include "link/FrameText.h"
#include "link/Frames.h"

using namespace devlink;
using Bytes = std::vector<uint8_t>;

namespace {

// Checks the words, hex dumps and escaped strings that a trace shows for link frames, mostly
// through tables of input and expected text. Meaning passes the same address offset that
// ProgramBlock builds with, so the block number and address in the words follow from the image
// position alone. Failure messages print the frame through FrameHex, which has a test of its own
// here. Nothing opens a port or keeps link state, so the tests can run in any order.
std::string Meaning(const Bytes& Frame)
{
    return FrameMeaning(Frame.data(), int32_t(Frame.size()), image::DefaultAddressOffset);
}

// Builds a real Program frame for the block at Pos and cuts the buffer to the size the builder
// reports. Pos must lie inside the image, because the byte there is written before the builder
// checks anything.
Bytes ProgramBlock(int32_t Pos)
{
    // Static, so a Dle set by an earlier call stays. That does not disturb the tests: they use
    // block starts, each call reads one block, and the same Pos gives the same frame again.
    static uint8_t Image[image::ImageSize] = {};
    Image[Pos] = Dle;  // a stuffed data byte must not shift the meaning
    // The builder refuses a buffer smaller than the maximum, even when the finished frame would be
    // much shorter.
    Bytes Out(ProgramBlockMaxSize);
    const TBlockResult R =
        BuildProgramBlock(Image, image::ImageSize, Pos, image::DefaultAddressOffset, Out.data(), int32_t(Out.size()));
    Out.resize(size_t(R.Size));
    return Out;
}

TEST(FrameText, EveryKindOfFrameInWords)
{
    struct TCase {
        Bytes Frame;
        std::string Meaning;
    };
    // The checksum is the low byte of a sum. For Start Boot, 55+30+3F+02+F6 = 1BC, so BC is good;
    // for FW ID the sum ends in C9, so C8 is told as bad. Block numbers count from 1: position 16
    // * 1024 = 0x4000 gives block 17 at 0xF4000 + 0x4000 = 0xF8000. An answer's status is its
    // fourth content byte after de-stuffing, so an answer with two content bytes has none.
    const std::vector<TCase> Cases = {
        {{0x55, 0x30, 0x3F, 0x02, 0xF6, 0xBC}, "command Start Boot (246)"},
        {{0x55, 0x30, 0x3F, 0x02, 0x69, 0x2F}, "command Upgrade (105)"},
        {{0x55, 0x30, 0x3F, 0x02, 0x03, 0xC9}, "command FW ID (3)"},
        {{0x55, 0x30, 0x3F, 0x02, 0x03, 0xC8}, "command FW ID (3), bad checksum"},
        {{0x55, 0x3F, 0x30, 0x13, 0x5D, 0x00, 0x52, 0x45, 0x41, 0x44, 0x59, 0x20, 0x54, 0x4F,
          0x20, 0x55, 0x50, 0x47, 0x52, 0x41, 0x44, 0x45, 0x94},
         "reply \"READY TO UPGRADE\""},
        {{0x55, 0x0F, 0x30, 0x10, 0x5D, 0x00, 0x47, 0x4F, 0x49, 0x4E, 0x47, 0x20, 0x4F, 0x46,
          0x46, 0x4C, 0x49, 0x4E, 0x45, 0x98},
         "reply \"GOING OFFLINE\""},
        {{0x55, 0x3F, 0x30, 0x04, 0x5D, 0x00, 0x07, 0x00}, "reply \"\\x07\", bad checksum"},
        {{0x55, 0x3F, 0x30, 0x00, 0xC4}, "empty reply"},
        {{0x10, 0x04, 0x04, 0x00, 0x01, 0x05, 0x10, 0x05}, "Poll"},
        {{0x10, 0x04, 0x04, 0x00, 0x02, 0x06, 0x10, 0x05}, "Erase Flash"},
        {{0x10, 0x04, 0x04, 0x00, 0x04, 0x08, 0x10, 0x05}, "Start Application"},
        {{0x10, 0x04, 0x04, 0x00, 0x06, 0x0A, 0x10, 0x05}, "Fw Id"},
        {{0x10, 0x04, 0x04, 0x00, 0x09, 0x0D, 0x10, 0x05}, "request type 9"},
        {ProgramBlock(0), "Program block 1 of 40 at 0xF4000"},
        {ProgramBlock(16 * BlockDataSize), "Program block 17 of 40 at 0xF8000"},
        {ProgramBlock(39 * BlockDataSize), "Program block 40 of 40 at 0xFDC00"},
        {{0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03}, "answer status 0 (OK)"},
        {{0x10, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x10, 0x03}, "answer status 1 (fail)"},
        {{0x10, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xFD, 0x10, 0x03}, "answer status 253 (command error)"},
        {{0x10, 0x02, 0x10, 0x10, 0x00, 0x00, 0x00, 0x10, 0x10, 0x10, 0x03}, "answer status 0 (OK)"},
        {{0x10, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x10, 0x03}, "answer status 7, bad checksum"},
        {{0x10, 0x02, 0x00, 0x00, 0x10, 0x03}, "answer without a status"},
        {{0x55, 0x3F, 0x30, 0x04, 0x07, 0x00, 0x41, 0x00}, "reply code 7, bad checksum"},
        {{0x42}, "unknown frame"},
        {{}, "unknown frame"},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(Meaning(Case.Frame), Case.Meaning) << FrameHex(Case.Frame.data(), int32_t(Case.Frame.size()));
}

// RequestOf reports -1 as the type of anything that is not a whole request, and -1 as the address
// of every request here but Program.
TEST(FrameText, RequestsAsWrittenByTypeAndAddress)
{
    struct TCase {
        Bytes Frame;
        int Type;
        int32_t Address;
    };
    // The type is the third content byte, counted after de-stuffing. In the stuffed case 10 10 00
    // 01 11 becomes 10 00 01 11 and gives type 1; counting raw bytes would give 0. The last case
    // has a start pair and an end pair with nothing between them, so there is no type to read.
    const std::vector<TCase> Cases = {
        {{0x10, 0x04, 0x04, 0x00, 0x02, 0x06, 0x10, 0x05}, ReqEraseFlash, -1},
        {{0x10, 0x04, 0x04, 0x00, 0x04, 0x08, 0x10, 0x05}, ReqStartApplication, -1},
        {ProgramBlock(0), ReqProgram, 0xF4000},
        {ProgramBlock(39 * BlockDataSize), ReqProgram, 0xFDC00},
        // A request whose length is stuffed (0x10 doubled) keeps its type.
        {{0x10, 0x04, 0x10, 0x10, 0x00, 0x01, 0x11, 0x10, 0x05}, ReqPoll, -1},
        {{0x55, 0x30, 0x3F, 0x02, 0xF6, 0xBC}, -1, -1},
        {{0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03}, -1, -1},
        {{0x10, 0x04, 0x10, 0x05}, -1, -1},
    };
    for (const TCase& Case : Cases) {
        const TRequestSeen Seen = RequestOf(Case.Frame.data(), int32_t(Case.Frame.size()));
        EXPECT_EQ(Seen.Type, Case.Type) << FrameHex(Case.Frame.data(), int32_t(Case.Frame.size()));
        EXPECT_EQ(Seen.Address, Case.Address) << FrameHex(Case.Frame.data(), int32_t(Case.Frame.size()));
    }
}

TEST(FrameText, HexWholeUpToThirtyTwoBytesThenHeadAndTail)
{
    const Bytes Poll{0x10, 0x04, 0x04, 0x00, 0x01, 0x05, 0x10, 0x05};
    EXPECT_EQ(FrameHex(Poll.data(), int32_t(Poll.size())), "10 04 04 00 01 05 10 05");
    const Bytes Full(kHexWhole, 0xAB);
    // Two digits a byte with a space between neighbours: N bytes take 3 * N - 1 characters, 23 for
    // the 8-byte Poll above.
    EXPECT_EQ(FrameHex(Full.data(), kHexWhole).size(), size_t(kHexWhole * 3 - 1));
    const Bytes Block = ProgramBlock(0);
    // A long frame shows its first 12 and last 4 bytes. This block is 1037 bytes on the wire, one
    // more than an unstuffed block because its first data byte is doubled. The tail is formatted
    // by FrameHex too, which prints 4 bytes whole.
    EXPECT_EQ(FrameHex(Block.data(), int32_t(Block.size())),
              "10 04 08 04 03 00 40 0F 00 10 10 00 ... " +
                  FrameHex(Block.data() + Block.size() - 4, 4) + " (" + std::to_string(Block.size()) + " bytes)");
}

TEST(FrameText, ResponsesGoBackToTheirWireForm)
{
    const Bytes Content{0x10, 0x00, 0x00, 0x00, 0x10};
    // Room for the worst case: two framing pairs and all five content bytes doubled, 14 bytes.
    // Here two bytes are doubled, so 11 are used.
    uint8_t Wire[4 + 2 * 5];
    const int32_t Size = ResponseWire(Content.data(), int32_t(Content.size()), Wire);
    EXPECT_EQ(Bytes(Wire, Wire + Size), (Bytes{0x10, 0x02, 0x10, 0x10, 0x00, 0x00, 0x00, 0x10, 0x10, 0x10, 0x03}));
}

// Text from a device or a command line is shown on one line with no control
// character in it: a reply or an argument cannot forge a line of its own nor
// drive the operator's terminal.
TEST(FrameText, EscapesEveryControlCharacterAndLineBreak)
{
    struct TCase {
        std::string Text;
        std::string Shown;
    };
    // Bytes that are escaped turn into \xNN one by one, so a three-byte separator becomes three
    // escapes. Some literals are split in two because a C++ hex escape would otherwise take the
    // following digit or letter as part of itself. The string with a NUL is given its length, or
    // it would end at the NUL. Leaving backslashes alone is what makes the second pass below
    // change nothing.
    const std::vector<TCase> Cases = {
        {"FW 2.07", "FW 2.07"},
        {"2.07\r", "2.07\\r"},
        {"2.07\nCOM70: System Programmed OK", "2.07\\nCOM70: System Programmed OK"},
        {"A\tB", "A\\tB"},
        {"\x1b[2J\x07", "\\x1B[2J\\x07"},
        {std::string("FW\0X", 4), "FW\\x00X"},
        {"DEL\x7f", "DEL\\x7F"},
        {"\xff\xfe", "\\xFF\\xFE"},                        // no UTF-8
        {"\xc3", "\\xC3"},                                // a cut character
        {"\xc0\xaf", "\\xC0\\xAF"},                       // an overlong '/'
        {"Versi\xc3\xb3n", "Versi\xc3\xb3n"},             // a whole character stays
        {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},                // the C1 control CSI
        {"a\xe2\x80\xa8" "b", "a\\xE2\\x80\\xA8b"},       // the line separator
        {"\xe2\x80\xae" "txt", "\\xE2\\x80\\xAEtxt"},     // a right-to-left override
        {"C:\\fw\\a.mot", "C:\\fw\\a.mot"},               // a backslash stays one
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(EscapedText(Case.Text), Case.Shown) << FrameHex(reinterpret_cast<const uint8_t*>(Case.Text.data()),
                                                                   int32_t(Case.Text.size()));
    // Escaped text is shown as it is when escaped again.
    for (const TCase& Case : Cases)
        EXPECT_EQ(EscapedText(Case.Shown), Case.Shown);
}

}  // namespace
