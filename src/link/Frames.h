// The wire format of both modes: the protocol's codes, ChecksumOk and the
// builders of the frames the tool sends.
//
// Command mode (4800 baud): 6-byte command frames out, reply frames in.
// Data mode (38400 baud): DLE-framed requests out (short request or Program
// block), DLE-framed responses in. Checksums are byte sums modulo 256.
//
// The builders write straight into a caller's buffer and never past its
// size; they are pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace devlink {

// Command codes (byte 4 of a command frame).
constexpr uint8_t CmdStartBoot = 246;
constexpr uint8_t CmdUpgrade = 105;
constexpr uint8_t CmdFwId = 3;

// Request types (the type byte of a request frame).
constexpr uint8_t ReqPoll = 1;
constexpr uint8_t ReqEraseFlash = 2;
constexpr uint8_t ReqProgram = 3;
constexpr uint8_t ReqStartApplication = 4;
constexpr uint8_t ReqFwId = 6;

// Status values (content byte 3 of a response).
constexpr uint8_t StatusOk = 0;
constexpr uint8_t StatusFail = 1;
constexpr uint8_t StatusCmdError = 253;

// Reply code (byte 4 of a reply) of a text reply.
constexpr uint8_t TextReplyCode = 0x5D;

// Command-mode framing.
constexpr uint8_t SyncByte = 0x55;
constexpr uint8_t CmdHeader1 = 0x30;
constexpr uint8_t CmdHeader2 = 0x3F;
constexpr uint8_t CmdBodyLen = 0x02;
constexpr uint8_t ReplyHeader1 = 0x3F;
constexpr uint8_t ReplyHeader1Alt = 0x0F;
constexpr uint8_t ReplyHeader2 = 0x30;
constexpr uint8_t MaxReplyBodyLen = 41;
constexpr int32_t ReplyTextIndex = 6;
constexpr int32_t CommandFrameSize = 6;

// Data-mode framing: DLE pairs around the content, DLE doubled inside.
constexpr uint8_t Dle = 0x10;
constexpr uint8_t ReqStart = 0x04;    // 10 04 opens a request
constexpr uint8_t ReqEnd = 0x05;      // 10 05 closes it
constexpr uint8_t RespStart = 0x02;   // 10 02 opens a response
constexpr uint8_t RespEnd = 0x03;     // 10 03 closes it
constexpr int32_t ResponseStatusIndex = 3;

constexpr int32_t ShortRequestLen = 4;     // content bytes: length(2), type, checksum
constexpr int32_t ShortRequestMaxSize = 2 + 2 * ShortRequestLen + 2;
constexpr int32_t BlockDataSize = 1024;
constexpr int32_t ProgramBlockLen = 1032;  // the length field of a Program block
// Largest Program block on the wire: the three address bytes, every data
// byte and the checksum doubled.
constexpr int32_t ProgramBlockMaxSize = 2 + 2 + 1 + 2 * 3 + 1 + 2 * BlockDataSize + 2 * 1 + 2;

// De-framer states (TLinkState::RxState), each with a number of its own, so
// that a value tells which machine left it. RxIdle, shared by both machines,
// means that no frame is being received; a machine takes a state of the
// other as RxIdle.
constexpr int32_t RxIdle = 0;
// Command mode.
constexpr int32_t RxGotSync = 1;
constexpr int32_t RxInBody = 2;
constexpr int32_t RxGotHeader1 = 3;
constexpr int32_t RxGotHeader2 = 4;
// Data mode.
constexpr int32_t RxGotDle = 5;
constexpr int32_t RxInFrame = 6;
constexpr int32_t RxInFrameDle = 7;

// True when Frame[Count] equals the sum of Frame[0 .. Count-1] modulo 256.
// Frame holds at least Count+1 bytes; Count >= 0.
bool ChecksumOk(int32_t Count, const uint8_t* Frame);

// Builders: each returns the number of bytes written to Out, or 0 (and
// writes nothing) when OutSize is smaller than the largest frame of its kind.
int32_t BuildCommandFrame(uint8_t Code, uint8_t* Out, int32_t OutSize);
int32_t BuildShortRequest(uint8_t Type, uint8_t* Out, int32_t OutSize);

struct TBlockResult {
    int32_t Size = 0;         // bytes written to Out; 0 when the image ended
    bool ImageEnded = false;  // Pos reached ImageEnd before the block was full
};

// Builds the Program block that starts at Image[Pos] for device address
// AddressOffset + Pos, in one pass with stuffing and checksum, and advances
// Pos by one for each data byte taken. A block is only built whole: when Pos
// reaches ImageEnd before 1024 bytes are taken, ImageEnded is set, Size is
// 0 and the bytes written to Out are of no use. Requires 0 <= Pos.
TBlockResult BuildProgramBlock(const uint8_t* Image, int32_t ImageEnd, int32_t& Pos,
                               int32_t AddressOffset, uint8_t* Out, int32_t OutSize);

// The wire form of a response whose content (de-stuffed, checksum last) is
// Content[0 .. Count-1]: the start pair, the content with DLE doubled, the
// end pair. Out holds at least 4 + 2 * Count bytes; returns the size.
int32_t ResponseWire(const uint8_t* Content, int32_t Count, uint8_t* Out);

// Status-bar text of a request type: "Poll", "Erase Flash", "Program",
// "Start Application", "Fw Id"; empty for any other value.
std::string GetCommandStr(uint8_t Type);

}  // namespace devlink
