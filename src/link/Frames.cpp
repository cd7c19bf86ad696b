/*
 * Builds outgoing frames byte by byte in the caller's buffer and checks sums for both modes.
 * Command frames are written plainly, while data-mode frames go through TStuffer, which doubles
 * DLEs and keeps the running sum. A builder writes the start pair, the content, the sum and the
 * end pair in that order, since the sum must cover all the content before it.
 */
#include "link/Frames.h"

namespace devlink {

namespace {

// Appends content bytes to a frame, doubling DLE and summing into the
// checksum. The caller has checked that the largest frame fits.
struct TStuffer {
    uint8_t* Out;
    int32_t Len = 0;
    uint8_t Sum = 0;

    void Raw(uint8_t B) { Out[Len++] = B; }
    void Content(uint8_t B)
    {
        // The sum takes a byte once, even when the wire carries it twice.
        Sum = uint8_t(Sum + B);
        Stuffed(B);
    }
    void Stuffed(uint8_t B)
    {
        Out[Len++] = B;
        if (B == Dle)
            Out[Len++] = B;
    }
};

}  // namespace

bool ChecksumOk(int32_t Count, const uint8_t* Frame)
{
    uint8_t Sum = 0;
    for (int32_t I = 0; I < Count; ++I)
        Sum = uint8_t(Sum + Frame[I]);
    return Sum == Frame[Count];
}

int32_t BuildCommandFrame(uint8_t Code, uint8_t* Out, int32_t OutSize)
{
    if (OutSize < CommandFrameSize)
        return 0;
    // The sum covers the sync byte as well: for code 105 (0x69) the five bytes add up to 0x12F, so
    // 0x2F is sent.
    const uint8_t Bytes[CommandFrameSize - 1] = {SyncByte, CmdHeader1, CmdHeader2, CmdBodyLen, Code};
    uint8_t Sum = 0;
    for (int32_t I = 0; I < CommandFrameSize - 1; ++I) {
        Out[I] = Bytes[I];
        Sum = uint8_t(Sum + Bytes[I]);
    }
    Out[CommandFrameSize - 1] = Sum;
    return CommandFrameSize;
}

int32_t BuildShortRequest(uint8_t Type, uint8_t* Out, int32_t OutSize)
{
    if (OutSize < ShortRequestMaxSize)
        return 0;
    TStuffer F{Out};
    F.Raw(Dle);
    F.Raw(ReqStart);
    F.Content(uint8_t(ShortRequestLen & 0xFF));
    F.Content(uint8_t(ShortRequestLen >> 8));
    F.Content(Type);
    // The checksum may itself equal DLE, so it is doubled like content but not summed. A Poll
    // becomes 10 04 04 00 01 05 10 05.
    F.Stuffed(F.Sum);
    F.Raw(Dle);
    F.Raw(ReqEnd);
    return F.Len;
}

TBlockResult BuildProgramBlock(const uint8_t* Image, int32_t ImageEnd, int32_t& Pos,
                               int32_t AddressOffset, uint8_t* Out, int32_t OutSize)
{
    // Returns with ImageEnded false, which tells a refused call from the end of the image.
    if (OutSize < ProgramBlockMaxSize || Pos < 0)
        return {};
    TStuffer F{Out};
    F.Raw(Dle);
    F.Raw(ReqStart);
    F.Content(uint8_t(ProgramBlockLen & 0xFF));
    F.Content(uint8_t(ProgramBlockLen >> 8));
    F.Content(ReqProgram);
    // Three low-order address bytes, least significant first, then 0x00.
    const uint32_t Address = uint32_t(AddressOffset) + uint32_t(Pos);
    F.Content(uint8_t(Address));
    F.Content(uint8_t(Address >> 8));
    F.Content(uint8_t(Address >> 16));
    F.Content(0x00);
    for (int32_t N = 0; N < BlockDataSize; ++N) {
        // Pos stays at ImageEnd here; the bytes already taken are not given back.
        if (Pos >= ImageEnd)
            return {0, true};
        F.Content(Image[Pos]);
        ++Pos;
    }
    F.Stuffed(F.Sum);
    F.Raw(Dle);
    F.Raw(ReqEnd);
    return {F.Len, false};
}

std::string GetCommandStr(uint8_t Type)
{
    switch (Type) {
    case ReqPoll: return "Poll";
    case ReqEraseFlash: return "Erase Flash";
    case ReqProgram: return "Program";
    case ReqStartApplication: return "Start Application";
    case ReqFwId: return "Fw Id";
    default: return "";
    }
}

int32_t ResponseWire(const uint8_t* Content, int32_t Count, uint8_t* Out)
{
    TStuffer F{Out};
    F.Raw(Dle);
    F.Raw(RespStart);
    // Content already ends in its checksum, so bytes are doubled without summing.
    for (int32_t I = 0; I < Count; ++I)
        F.Stuffed(Content[I]);
    F.Raw(Dle);
    F.Raw(RespEnd);
    return F.Len;
}

}  // namespace devlink
