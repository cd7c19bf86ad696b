/*
 * Builds and takes apart the two kinds of frame on the line: command frames and text replies with
 * a fixed header, and boot loader frames bounded by Dle pairs with every inner Dle doubled. Both
 * end their content with the checksum of ByteSum. The parsers take one byte per Feed and keep the
 * partial frame between calls; a result counts only when Complete is set. Damage is reported in
 * flags rather than dropped, so the caller decides what to do. DecodeRequest then reads the
 * unstuffed content.
 */
#include "SimWire.h"

#include <cstdio>

namespace sim {

uint8_t ByteSum(const uint8_t* Data, size_t Count)
{
    // The sum is kept modulo 256: FF + 02 = 101 gives 01. With a Count of 0 the result is 0 and
    // Data is not read.
    unsigned Sum = 0;
    for (size_t I = 0; I < Count; ++I)
        Sum += Data[I];
    return static_cast<uint8_t>(Sum);
}

TBytes BuildReply(const std::string& Text, bool BadChecksum)
{
    const size_t TextSize = Text.size() < MaxReplyText ? Text.size() : MaxReplyText;
    TBytes Frame;
    Frame.reserve(TextSize + 7);
    // Header bytes two and three are in the reverse order of a command's. The length counts what
    // follows it: code, zero, text and checksum. "GOING OFFLINE" has 13 characters, so the length
    // is 16 and the whole frame 20 bytes.
    for (uint8_t B : {CommandSync, CommandHeader2, CommandHeader1, static_cast<uint8_t>(TextSize + 3),
                      TextReplyCode, uint8_t{0x00}})
        Frame.push_back(B);
    for (size_t I = 0; I < TextSize; ++I)
        Frame.push_back(static_cast<uint8_t>(Text[I]));
    Frame.push_back(static_cast<uint8_t>(ByteSum(Frame.data(), Frame.size()) + (BadChecksum ? 1 : 0)));
    return Frame;
}

// Leaves no single Dle in the content, so a Dle followed by an end byte can only be the frame's
// end: 01 10 02 becomes 01 10 10 02.
TBytes Stuff(const TBytes& Content)
{
    TBytes Out;
    Out.reserve(Content.size() + 8);
    for (uint8_t B : Content) {
        Out.push_back(B);
        if (B == Dle)
            Out.push_back(Dle);
    }
    return Out;
}

TBytes BuildResponse(uint8_t Status, bool BadChecksum)
{
    // The three bytes before the status have no meaning the tool may read.
    // They are zeros, never a request type, so that nothing can take them
    // for the request answered.
    TBytes Content{0, 0, 0, Status};
    // The sum is taken before stuffing and is then stuffed itself. Status 10 gives the checksum
    // 10, and both are doubled on the wire.
    Content.push_back(static_cast<uint8_t>(ByteSum(Content.data(), Content.size()) + (BadChecksum ? 1 : 0)));
    TBytes Frame{Dle, ResponseStart};
    const TBytes Stuffed = Stuff(Content);
    Frame.insert(Frame.end(), Stuffed.begin(), Stuffed.end());
    Frame.push_back(Dle);
    Frame.push_back(ResponseEnd);
    return Frame;
}

TBytes BuildResponseTo(uint8_t Type, uint8_t Status)
{
    // Laid out like a request: a length, low byte first, that counts the whole content with its
    // checksum, then the type and the status.
    TBytes Content{static_cast<uint8_t>(ShortContentSize + 1), 0, Type, Status};
    Content.push_back(ByteSum(Content.data(), Content.size()));
    TBytes Frame{Dle, ResponseStart};
    const TBytes Stuffed = Stuff(Content);
    Frame.insert(Frame.end(), Stuffed.begin(), Stuffed.end());
    Frame.push_back(Dle);
    Frame.push_back(ResponseEnd);
    return Frame;
}

TBytes BuildCommand(uint8_t Code)
{
    TBytes Frame{CommandSync, CommandHeader1, CommandHeader2, CommandBodyLength, Code};
    Frame.push_back(ByteSum(Frame.data(), Frame.size()));
    return Frame;
}

TCommandParser::TResult TCommandParser::Feed(uint8_t Byte)
{
    TResult Result;
    if (FFrame.empty() && Byte != CommandSync) {
        ++FDiscarded;
        return Result;
    }
    FFrame.push_back(Byte);
    const size_t N = FFrame.size();
    // The N tests come first so that no byte beyond those received is read. The header is checked
    // as it grows, so a wrong byte is noticed at once.
    const bool HeaderGood = (N < 2 || FFrame[1] == CommandHeader1) &&
                            (N < 3 || FFrame[2] == CommandHeader2) &&
                            (N < 4 || FFrame[3] == CommandBodyLength);
    if (!HeaderGood) {
        Resync();
        return Result;
    }
    if (N < CommandFrameSize)
        return Result;
    Result.Complete = true;
    Result.Code = FFrame[4];
    // A frame with a wrong checksum is still Complete; the caller has to look at this flag.
    Result.ChecksumGood = ByteSum(FFrame.data(), 5) == FFrame[5];
    Result.Frame = FFrame;
    FFrame.clear();
    return Result;
}

// Drops the leading 0x55 of a bad header and hunts again in what followed it.
void TCommandParser::Resync()
{
    // Copied first, because Feed fills FFrame again. The true start may be among these bytes, as
    // when a stray sync byte comes right before a command. Each nested call gets fewer bytes, so
    // the recursion ends.
    TBytes Rest(FFrame.begin() + 1, FFrame.end());
    FFrame.clear();
    ++FDiscarded;
    for (uint8_t B : Rest)
        Feed(B);  // cannot complete: Rest is shorter than a frame
}

void TRequestParser::Reset()
{
    FState = TState::rsHunt;
    // Gives FCurrent a known state again after it has been moved from.
    FCurrent = TResult{};
}

TRequestParser::TResult TRequestParser::Feed(uint8_t Byte)
{
    switch (FState) {
    case TState::rsHunt:
        if (Byte == Dle) {
            FCurrent = TResult{};
            FCurrent.Wire.push_back(Byte);
            FState = TState::rsHuntDle;
        }
        break;
    case TState::rsHuntDle:
        if (Byte == RequestStart) {
            FCurrent.Wire.push_back(Byte);
            // A further Dle keeps this state, since it may be the one that belongs to the start
            // byte.
            FState = TState::rsContent;
        } else if (Byte != Dle) {
            FState = TState::rsHunt;
        }
        break;
    case TState::rsContent:
        FCurrent.Wire.push_back(Byte);
        if (Byte == Dle) {
            // What the Dle means depends on the next byte, so the size limit is not applied yet;
            // content of exactly MaxRequestContent bytes can still be closed.
            FState = TState::rsContentDle;
        } else if (FCurrent.Content.size() >= MaxRequestContent) {
            // The byte that did not fit is in Wire but not in Content. The remainder of the long
            // frame is then skipped as the parser hunts for the next start pair.
            FCurrent.Overflow = true;
            FCurrent.Complete = true;
            TResult Done = std::move(FCurrent);
            Reset();
            return Done;
        } else {
            FCurrent.Content.push_back(Byte);
        }
        break;
    case TState::rsContentDle:
        FCurrent.Wire.push_back(Byte);
        if (Byte == RequestEnd) {
            FCurrent.Complete = true;
            TResult Done = std::move(FCurrent);
            Reset();
            return Done;
        }
        if (Byte == RequestStart) {
            // A start pair inside a frame: the frame before it was cut off;
            // a new one begins here.
            FCurrent = TResult{};
            FCurrent.Wire = {Dle, RequestStart};
            FState = TState::rsContent;
            break;
        }
        // 10 10 stands for one 0x10; 10 followed by anything else is a
        // stuffing fault, kept so that the frame's end is still found.
        if (Byte != Dle)
            FCurrent.StuffingGood = false;
        if (FCurrent.Content.size() >= MaxRequestContent) {
            FCurrent.Overflow = true;
            FCurrent.Complete = true;
            TResult Done = std::move(FCurrent);
            Reset();
            return Done;
        }
        FCurrent.Content.push_back(Byte);
        FState = TState::rsContent;
        break;
    }
    return TResult{};
}

TRequest DecodeRequest(const TBytes& Content)
{
    TRequest Request;
    const size_t N = Content.size();
    if (N < ShortContentSize)
        return Request;
    // The length covers the whole content, its own two bytes and the checksum included.
    Request.LengthGood = static_cast<size_t>(Content[0] | (Content[1] << 8)) == N;
    Request.ChecksumGood = ByteSum(Content.data(), N - 1) == Content[N - 1];
    Request.Type = Content[2];
    // A Program request of any other size keeps its type but gets no address or data.
    if (Request.Type == ReqProgram && N == ProgramContentSize) {
        Request.Address = static_cast<uint32_t>(Content[3]) | (static_cast<uint32_t>(Content[4]) << 8) |
                          (static_cast<uint32_t>(Content[5]) << 16) | (static_cast<uint32_t>(Content[6]) << 24);
        // Points into Content, which must outlive the request and stay unchanged.
        Request.Data = Content.data() + 7;
    }
    return Request;
}

std::string CommandName(uint8_t Code)
{
    switch (Code) {
    case CmdStartBoot: return "CmdStartBoot";
    case CmdUpgrade: return "CmdUpgrade";
    case CmdFwId: return "CmdFwId";
    default: return "command " + std::to_string(Code);
    }
}

std::string RequestName(uint8_t Type)
{
    switch (Type) {
    case ReqPoll: return "Poll";
    case ReqEraseFlash: return "Erase Flash";
    case ReqProgram: return "Program";
    case ReqStartApplication: return "Start Application";
    case ReqFwId: return "Fw Id";
    default: return "request type " + std::to_string(Type);
    }
}

std::string HexBytes(const uint8_t* Data, size_t Count)
{
    std::string Out;
    Out.reserve(Count * 3);
    // Room for a space, two digits and the terminating zero.
    char Buf[4];
    for (size_t I = 0; I < Count; ++I) {
        std::snprintf(Buf, sizeof Buf, I ? " %02X" : "%02X", Data[I]);
        Out += Buf;
    }
    return Out;
}

}  // namespace sim
