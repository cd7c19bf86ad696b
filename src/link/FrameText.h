// Frames told in words, for a trace of the line: the bytes as hexadecimal
// and what a frame means where the protocol says. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace devlink {

// Frames longer than this show their first kHexHead and last kHexTail bytes
// and their length: a Program block is up to 2,064 bytes.
constexpr int32_t kHexWhole = 32;
constexpr int32_t kHexHead = 12;
constexpr int32_t kHexTail = 4;

// "55 30 3F 02 F6 BC"; a long frame "10 04 08 04 ... 5E 10 05 (1036 bytes)".
std::string FrameHex(const uint8_t* Bytes, int32_t Size);

// What a frame on the wire means: "command Start Boot (246)",
// "reply \"READY TO UPGRADE\"", "Poll", "Program block 17 of 40 at 0xF8000",
// "answer status 0 (OK)", with ", bad checksum" where its sum is wrong.
// AddressOffset is the device address of the image's first byte, which
// numbers the Program blocks. A frame of no known shape: "unknown frame".
std::string FrameMeaning(const uint8_t* Bytes, int32_t Size, int32_t AddressOffset);

// A data-mode request as written: its type and, for a Program block, its
// device address. Type is -1 for anything that is not a whole request frame.
struct TRequestSeen {
    int Type = -1;
    int32_t Address = -1;  // Program blocks only
};
TRequestSeen RequestOf(const uint8_t* Bytes, int32_t Size);

}  // namespace devlink
