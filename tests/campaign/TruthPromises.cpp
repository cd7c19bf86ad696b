/*
 * Judges the tool's words and writes against the bytes read from the line and the device's flash.
 * WellFormedResponse and RefusalStatusOf supply the two facts that the response checks compare:
 * whether a frame can be believed, and which status a reason claims. The checks share no state and
 * return an empty string when nothing is untrue, otherwise a sentence saying what is.
 */
#include "TruthPromises.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace campaign {
namespace {

// The status byte's place in a response's content, and the content of a
// response that carries one with its checksum: the wire format's, not the
// tool's constants.
constexpr int32_t kStatusAt = 3;
constexpr size_t kBlockSize = 1024;
// A reply: sync, two header bytes, the body's length, the code, the text,
// the checksum.
constexpr size_t kReplyTextAt = 5;

}  // namespace

bool WellFormedResponse(const uint8_t* Frame, int32_t Len)
{
    // The shortest accepted content is five bytes, three before the status, the status and the
    // checksum; anything shorter is refused before Frame is read.
    if (Len < kStatusAt + 2)
        return false;
    // The checksum is the sum of all earlier bytes modulo 256: 1, 2, 3, 0 needs a last byte of 6.
    unsigned Sum = 0;
    for (int32_t I = 0; I + 1 < Len; ++I)
        Sum += Frame[I];
    return static_cast<uint8_t>(Sum) == Frame[Len - 1];
}

int RefusalStatusOf(const std::string& Reason)
{
    // The reasons as the status panel words them.
    if (Reason == "Verify error" || Reason == "Send Data Fail" || Reason == "Program Fail")
        return 1;
    if (Reason == "Command 3 Error" || Reason == "Command 4 Error")
        return 253;
    const char* const Marker = "answered with status ";
    const size_t At = Reason.find(Marker);
    // atoi stops at the first character that is not a digit, so words after the number do no harm.
    if (At != std::string::npos)
        return std::atoi(Reason.c_str() + At + std::strlen(Marker));
    return -1;
}

std::string UntrueStopReason(const std::string& Reason, bool InAnswerToFrame, const uint8_t* Frame, int32_t Len)
{
    const int Status = RefusalStatusOf(Reason);
    if (Status < 0)
        return {};
    // This check must come first: it guarantees that Frame[kStatusAt] below lies inside the frame.
    if (!InAnswerToFrame || !WellFormedResponse(Frame, Len))
        return "stopped with \"" + Reason + "\" though no response with status " + std::to_string(Status) +
               " was read";
    if (Frame[kStatusAt] != Status)
        return "stopped with \"" + Reason + "\" in answer to a response with status " +
               std::to_string(Frame[kStatusAt]);
    return {};
}

std::string UntrueNoAnswer(const std::string& Reason, bool AnswerReadWhole)
{
    if (!AnswerReadWhole || Reason.rfind("No answer to ", 0) != 0)
        return {};
    return "stopped with \"" + Reason + "\" though its answer was read whole";
}

std::string UnearnedWrite(const char* What, bool InAnswerToFrame, const uint8_t* Frame, int32_t Len)
{
    if (!InAnswerToFrame || !WellFormedResponse(Frame, Len))
        return std::string(What) + " written without a response with status 0 just read";
    if (Frame[kStatusAt] != 0)
        return std::string(What) + " written in answer to a response with status " +
               std::to_string(Frame[kStatusAt]);
    return {};
}

std::string UntrueDeviceWords(const std::string& Words, int EraseRequests, const std::vector<uint8_t>& Flash,
                              const std::vector<uint8_t>& Image, bool JudgeBlocks)
{
    if (Words.find("no erase was sent") != std::string::npos && EraseRequests > 0)
        return "the words \"" + Words + "\" though the device received " + std::to_string(EraseRequests) +
               " Erase Flash";
    const size_t Written = Words.find(" blocks written");
    if (Written == std::string::npos || !JudgeBlocks)
        return {};
    // "all 40 blocks written" or "11 of 40 blocks written"
    size_t Claimed = 0;
    // Both searches run backwards from " blocks written", and the nearer match decides which
    // wording it is.
    const size_t Of = Words.rfind(" of ", Written);
    const size_t All = Words.rfind("all ", Written);
    if (Of != std::string::npos && (All == std::string::npos || Of > All)) {
        // Of is the space after the first number, so From walks back over its digits: in "11 of 40
        // blocks written" it stops at the first 1 and Claimed becomes 11.
        size_t From = Of;
        while (From > 0 && Words[From - 1] >= '0' && Words[From - 1] <= '9')
            --From;
        Claimed = static_cast<size_t>(std::atoi(Words.c_str() + From));
    } else if (All != std::string::npos) {
        Claimed = Image.size() / kBlockSize;
    } else {
        return {};
    }
    // A claim beyond the image's end is cut to the image's size, so the comparison never reads
    // past Image; the size test on Flash does the same for the flash.
    const size_t Bytes = std::min(Claimed * kBlockSize, Image.size());
    if (Flash.size() < Bytes || !std::equal(Image.begin(), Image.begin() + static_cast<std::ptrdiff_t>(Bytes), Flash.begin())) {
        size_t Held = 0;
        // Counts whole matching blocks from the start and stops at the first difference, so a good
        // block behind a bad one is not counted.
        while ((Held + 1) * kBlockSize <= std::min(Flash.size(), Image.size()) &&
               std::equal(Flash.begin() + static_cast<std::ptrdiff_t>(Held * kBlockSize),
                          Flash.begin() + static_cast<std::ptrdiff_t>((Held + 1) * kBlockSize),
                          Image.begin() + static_cast<std::ptrdiff_t>(Held * kBlockSize)))
            ++Held;
        return "the words \"" + Words + "\" though the device's flash holds the image's first " +
               std::to_string(Held) + " block(s)";
    }
    return {};
}

std::string ReplyWords(const std::vector<uint8_t>& Reply)
{
    std::string Out = "\"";
    // The last byte is the checksum and is left out; a reply too short to hold text gives just the
    // two quotes.
    for (size_t I = kReplyTextAt; I + 1 < Reply.size(); ++I) {
        const uint8_t B = Reply[I];
        // Quotes and backslashes are escaped like unprintable bytes, so that the result cannot be
        // misread: a quote comes out as \x22.
        if (B >= 0x20 && B < 0x7F && B != '"' && B != '\\') {
            Out += static_cast<char>(B);
        } else {
            char Buf[8];
            std::snprintf(Buf, sizeof Buf, "\\x%02X", B);
            Out += Buf;
        }
    }
    return Out + "\"";
}

}  // namespace campaign
