// The device's side of the wire: the frames it builds (text replies,
// responses) and the byte-at-a-time parsers for what the tool sends (command
// frames in command mode, DLE-framed requests in data mode). Written from the
// wire format alone; it shares no code with the tool's link layer.
// Not thread-safe: each parser belongs to the device thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using TBytes = std::vector<uint8_t>;

// Command codes (command mode).
constexpr uint8_t CmdStartBoot = 246;
constexpr uint8_t CmdUpgrade = 105;
constexpr uint8_t CmdFwId = 3;

// Request types (data mode).
constexpr uint8_t ReqPoll = 1;
constexpr uint8_t ReqEraseFlash = 2;
constexpr uint8_t ReqProgram = 3;
constexpr uint8_t ReqStartApplication = 4;
constexpr uint8_t ReqFwId = 6;

// Status values of a response.
constexpr uint8_t StatusOk = 0;
constexpr uint8_t StatusFail = 1;
constexpr uint8_t StatusCmdError = 253;

constexpr uint8_t TextReplyCode = 0x5D;

// Command frame: 55 30 3F 02 code checksum.
constexpr uint8_t CommandSync = 0x55;
constexpr uint8_t CommandHeader1 = 0x30;
constexpr uint8_t CommandHeader2 = 0x3F;
constexpr uint8_t CommandBodyLength = 0x02;
constexpr size_t CommandFrameSize = 6;

// The longest text a reply can carry: the body length byte holds at most 41.
constexpr size_t MaxReplyText = 38;

// DLE framing of data mode.
constexpr uint8_t Dle = 0x10;
constexpr uint8_t RequestStart = 0x04;   // 10 04 opens a request
constexpr uint8_t RequestEnd = 0x05;     // 10 05 closes it
constexpr uint8_t ResponseStart = 0x02;  // 10 02 opens a response
constexpr uint8_t ResponseEnd = 0x03;    // 10 03 closes it

// A Program block: length(2) type address(4) data(1024) checksum.
constexpr size_t BlockDataSize = 1024;
constexpr size_t ProgramContentSize = 2 + 1 + 4 + BlockDataSize + 1;  // 1032
constexpr size_t ShortContentSize = 4;
// Content bytes kept of one request; anything longer is not a request.
constexpr size_t MaxRequestContent = ProgramContentSize;

// The flash the boot loader programs: 40 blocks from device address 0xF4000.
constexpr uint32_t FlashBase = 0xF4000;
constexpr size_t FlashBlocks = 40;
constexpr size_t FlashSize = FlashBlocks * BlockDataSize;  // 40,960

uint8_t ByteSum(const uint8_t* Data, size_t Count);

// 55 3F 30 L 5D 00 text checksum, L = text length + 3. A text longer than
// MaxReplyText is cut there.
TBytes BuildReply(const std::string& Text, bool BadChecksum = false);

// 10 02, stuffed content (05 00 type status checksum), 10 03.
// BadChecksum sends the checksum plus one, for fault injection.
TBytes BuildResponse(uint8_t Status, bool BadChecksum = false);

// A response as a boot loader sends it: 10 02, stuffed content (05 00, the
// type of the request answered, status, checksum), 10 03.
TBytes BuildResponseTo(uint8_t Type, uint8_t Status);

// The command frame the tool sends for a code (for the echo and for tests).
TBytes BuildCommand(uint8_t Code);

// DLE stuffing of content bytes: every 0x10 doubled.
TBytes Stuff(const TBytes& Content);

// Cuts 6-byte command frames out of the byte stream. A 0x55 starts a frame;
// a frame whose header is not 30 3F 02 is dropped and the hunt resumes at its
// next 0x55.
class TCommandParser {
public:
    struct TResult {
        bool Complete = false;     // a 6-byte frame with the right header
        bool ChecksumGood = false;
        uint8_t Code = 0;
        TBytes Frame;              // the 6 bytes as received
    };
    // Feeds one byte; Complete is set when it finished a frame.
    TResult Feed(uint8_t Byte);
    void Reset() { FFrame.clear(); }
    // Bytes that belonged to no frame (noise, dropped headers).
    size_t Discarded() const { return FDiscarded; }

private:
    void Resync();
    TBytes FFrame;
    size_t FDiscarded = 0;
};

// Cuts DLE-framed requests out of the byte stream and de-stuffs them.
class TRequestParser {
public:
    enum class TState { rsHunt, rsHuntDle, rsContent, rsContentDle };
    struct TResult {
        bool Complete = false;     // an end pair closed a frame
        bool StuffingGood = true;  // every DLE inside was doubled or ended the frame
        bool Overflow = false;     // more content than a request can hold
        TBytes Content;            // de-stuffed content
        TBytes Wire;               // the frame's bytes as received
    };
    TResult Feed(uint8_t Byte);
    void Reset();
    bool Idle() const { return FState == TState::rsHunt; }

private:
    TState FState = TState::rsHunt;
    TResult FCurrent;
};

// What a complete request's content says.
struct TRequest {
    bool LengthGood = false;    // the length field equals the content size
    bool ChecksumGood = false;  // the last byte is the sum of the others
    uint8_t Type = 0;
    uint32_t Address = 0;       // Program only
    const uint8_t* Data = nullptr;  // Program only: BlockDataSize bytes
};
TRequest DecodeRequest(const TBytes& Content);

// Readable names for the trace.
std::string CommandName(uint8_t Code);
std::string RequestName(uint8_t Type);
std::string HexBytes(const uint8_t* Data, size_t Count);

}  // namespace sim
