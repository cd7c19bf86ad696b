#include "TruthPromises.h"

#include <cstdlib>
#include <cstring>

namespace campaign {
namespace {

// The status byte's place in a response's content, and the content of a
// response that carries one with its checksum: the wire format's, not the
// tool's constants.
constexpr int32_t kStatusAt = 3;

bool WellFormedResponse(const uint8_t* Frame, int32_t Len)
{
    if (Len < kStatusAt + 2)
        return false;
    unsigned Sum = 0;
    for (int32_t I = 0; I + 1 < Len; ++I)
        Sum += Frame[I];
    return static_cast<uint8_t>(Sum) == Frame[Len - 1];
}

}  // namespace

int RefusalStatusOf(const std::string& Reason)
{
    // The reasons as the status panel words them.
    if (Reason == "Verify error" || Reason == "Send Data Fail" || Reason == "Program Fail")
        return 1;
    if (Reason == "Command 3 Error" || Reason == "Command 4 Error")
        return 253;
    const char* const Marker = "answered with status ";
    const size_t At = Reason.find(Marker);
    if (At != std::string::npos)
        return std::atoi(Reason.c_str() + At + std::strlen(Marker));
    return -1;
}

std::string UntrueStopReason(const std::string& Reason, bool InAnswerToFrame, const uint8_t* Frame, int32_t Len)
{
    const int Status = RefusalStatusOf(Reason);
    if (Status < 0)
        return {};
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

}  // namespace campaign
