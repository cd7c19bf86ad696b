/*
 * Puts wire frames into words or hexadecimal, and picks the type and address out of a request.
 * FrameMeaning branches on the first byte: a sync byte leads to the command-mode reading, a DLE to
 * the data-mode one, where the start and end pairs tell a request from a response and the content
 * is unstuffed before it is read. A wrong checksum is noted behind the meaning and does not
 * suppress it. Nothing is kept between calls.
 */
#include "link/FrameText.h"

#include <cstdio>
#include <vector>

#include "image/WorkingImage.h"
#include "link/EscapedText.h"
#include "link/Frames.h"

namespace devlink {

namespace {

std::string Hex(uint8_t B)
{
    char Text[3];
    std::snprintf(Text, sizeof Text, "%02X", B);
    return Text;
}

std::string CommandName(uint8_t Code)
{
    switch (Code) {
    case CmdStartBoot: return "command Start Boot (246)";
    case CmdUpgrade: return "command Upgrade (105)";
    case CmdFwId: return "command FW ID (3)";
    default: return "command " + std::to_string(Code);
    }
}

std::string StatusName(uint8_t Status)
{
    switch (Status) {
    case StatusOk: return "answer status 0 (OK)";
    case StatusFail: return "answer status 1 (fail)";
    case StatusCmdError: return "answer status 253 (command error)";
    default: return "answer status " + std::to_string(Status);
    }
}

// The content between a DLE-framed frame's start and end pairs, with
// doubled DLEs taken back to one.
std::vector<uint8_t> Unstuffed(const uint8_t* Bytes, int32_t Size)
{
    std::vector<uint8_t> Content;
    // The bounds leave out the start and end pairs. The look-ahead stops before the end pair too,
    // so its DLE is never taken for the second half of a doubled one: 10 04 10 10 10 05 yields the
    // single byte 0x10.
    for (int32_t I = 2; I < Size - 2; ++I) {
        Content.push_back(Bytes[I]);
        if (Bytes[I] == Dle && I + 1 < Size - 2 && Bytes[I + 1] == Dle)
            ++I;
    }
    return Content;
}

std::string CommandModeMeaning(const uint8_t* Bytes, int32_t Size)
{
    // The size is tested first, so the header bytes are read only when they exist. In 55 30 3F 02
    // F6 BC the first five bytes sum to 0x1BC, whose low byte matches the last.
    if (Size == CommandFrameSize && Bytes[1] == CmdHeader1 && Bytes[2] == CmdHeader2)
        return CommandName(Bytes[4]) + (ChecksumOk(Size - 1, Bytes) ? "" : ", bad checksum");
    if (Size < 5 || (Bytes[1] != ReplyHeader1 && Bytes[1] != ReplyHeader1Alt) || Bytes[2] != ReplyHeader2)
        return "unknown frame";
    const std::string Sum = ChecksumOk(Size - 1, Bytes) ? "" : ", bad checksum";
    if (Size <= 5)
        return "empty reply" + Sum;  // body length 0 or 1: byte 4 is the checksum
    // With 6 bytes only the checksum would follow byte 4, so even a text reply is told by its
    // code. From 7 bytes on, the text length Size - 7 is zero or more.
    if (Size <= ReplyTextIndex || Bytes[4] != TextReplyCode)
        return "reply code " + std::to_string(Bytes[4]) + Sum;
    const std::string Text(reinterpret_cast<const char*>(Bytes + ReplyTextIndex), size_t(Size - 1 - ReplyTextIndex));
    return "reply \"" + EscapedText(Text) + "\"" + Sum;
}

std::string RequestMeaning(const std::vector<uint8_t>& Content, int32_t AddressOffset)
{
    // length (2), type, payload, checksum
    if (Content.size() < 4)
        return "unknown frame";
    const std::string Sum =
        ChecksumOk(int32_t(Content.size()) - 1, Content.data()) ? "" : ", bad checksum";
    const uint8_t Type = Content[2];
    // Eight content bytes hold the length (2), the type, the address field (4) and the checksum. A
    // shorter Program request falls through to its plain name.
    if (Type == ReqProgram && Content.size() >= 8) {
        const int32_t Address = Content[3] | Content[4] << 8 | Content[5] << 16;
        // With AddressOffset 0xF4000, address bytes 00 80 0F give 0xF8000; the difference of 16384
        // divided by 1024 is 16, shown as block 17.
        const int32_t Index = (Address - AddressOffset) / BlockDataSize;
        char Where[16];
        std::snprintf(Where, sizeof Where, "0x%X", unsigned(Address));
        return "Program block " + std::to_string(Index + 1) + " of " +
               std::to_string(image::ImageSize / BlockDataSize) + " at " + Where + Sum;
    }
    const std::string Name = GetCommandStr(Type);
    return (Name.empty() ? "request type " + std::to_string(Type) : Name) + Sum;
}

std::string ResponseMeaning(const std::vector<uint8_t>& Content)
{
    // As the tool reads it: four content bytes are the least, the status
    // then doubling as the checksum.
    if (Content.size() <= size_t(ResponseStatusIndex))
        return "answer without a status";
    return StatusName(Content[ResponseStatusIndex]) +
           (ChecksumOk(int32_t(Content.size()) - 1, Content.data()) ? "" : ", bad checksum");
}

}  // namespace

std::string FrameHex(const uint8_t* Bytes, int32_t Size)
{
    std::string Text;
    const bool Whole = Size <= kHexWhole;
    for (int32_t I = 0; I < Size; ++I) {
        if (!Whole && I == kHexHead) {
            Text += " ...";
            I = Size - kHexTail;
        }
        if (!Text.empty())
            Text += ' ';
        Text += Hex(Bytes[I]);
    }
    if (!Whole)
        Text += " (" + std::to_string(Size) + " bytes)";
    return Text;
}

TRequestSeen RequestOf(const uint8_t* Bytes, int32_t Size)
{
    TRequestSeen Seen;
    if (Size < 4 || Bytes[0] != Dle || Bytes[1] != ReqStart || Bytes[Size - 2] != Dle || Bytes[Size - 1] != ReqEnd)
        return Seen;
    // The head of the content (length, type, address), DLEs taken back to one.
    uint8_t Head[6];
    int32_t Count = 0;
    // Stops at six content bytes, so a Program block's data is not walked through. The checksum is
    // not examined here.
    for (int32_t I = 2; I < Size - 2 && Count < 6; ++I) {
        Head[Count++] = Bytes[I];
        if (Bytes[I] == Dle && I + 1 < Size - 2 && Bytes[I + 1] == Dle)
            ++I;
    }
    if (Count < 4)
        return Seen;
    Seen.Type = Head[2];
    if (Seen.Type == ReqProgram && Count == 6)
        Seen.Address = Head[3] | Head[4] << 8 | Head[5] << 16;
    return Seen;
}

std::string FrameMeaning(const uint8_t* Bytes, int32_t Size, int32_t AddressOffset)
{
    if (Size >= 1 && Bytes[0] == SyncByte)
        return CommandModeMeaning(Bytes, Size);
    if (Size >= 4 && Bytes[0] == Dle && Bytes[Size - 2] == Dle) {
        if (Bytes[1] == ReqStart && Bytes[Size - 1] == ReqEnd)
            return RequestMeaning(Unstuffed(Bytes, Size), AddressOffset);
        if (Bytes[1] == RespStart && Bytes[Size - 1] == RespEnd)
            return ResponseMeaning(Unstuffed(Bytes, Size));
    }
    return "unknown frame";
}

}  // namespace devlink
