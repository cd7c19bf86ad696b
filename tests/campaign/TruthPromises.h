// The promises about what the tool says and asks, judged from the bytes the
// line carried, never from the core's own numbers:
//  6. The stop reason tells the truth about what the line showed: a reason
//     that names a device's refusal (a status) is given only in answer to a
//     response that carries that status, so a status 253 is never called a
//     verify error and a lost answer is never called a refusal, nor an
//     answer read whole called lost; and a
//     Program block or Start Application goes out only in answer to a
//     response with status 0.
//     The words for where the device is (the end words of corlith-flash,
//     control::DeviceWords) are true of the line: "no erase was sent" only
//     when the device received no Erase Flash in the upgrade, "N of 40
//     blocks written" only when its flash holds the image's first N blocks.
//  7. At most one data-mode request is outstanding at the device: the boot
//     loader never receives a request while it still works on one, except
//     where the schedule itself made that possible (a late answer, a copy, a
//     stray frame, a key or the line); those are counted, and the result
//     must still be true (promise 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace campaign {

// A response's content (Frame[0 .. Len-1]) with a status byte and a good
// checksum.
bool WellFormedResponse(const uint8_t* Frame, int32_t Len);

// The status a stop reason says the device answered with, or -1 when the
// reason names no refusal ("No answer to ...", "The device was lost").
int RefusalStatusOf(const std::string& Reason);

// Promise 6 for a stop: empty when Reason is true of the response just read
// (InAnswerToFrame: the stop came in answer to a response whose content is
// Frame[0 .. Len-1]); else what is untrue, in words.
std::string UntrueStopReason(const std::string& Reason, bool InAnswerToFrame, const uint8_t* Frame, int32_t Len);

// Promise 6 for a stop that says a request went unanswered ("No answer to
// ..."): empty unless a response answering that request (a copy of the
// answer included) was read whole after it had reached the device.
std::string UntrueNoAnswer(const std::string& Reason, bool AnswerReadWhole);

// Promise 6 for a write: empty when a Program block or Start Application
// (What) goes out in answer to a response with status 0; else what is wrong.
std::string UnearnedWrite(const char* What, bool InAnswerToFrame, const uint8_t* Frame, int32_t Len);

// Promise 6 for the words for where the device is: empty when they are true
// of a device that received EraseRequests Erase Flash in the upgrade and
// holds Flash, the image being Image; else what is untrue. The blocks are
// judged only with JudgeBlocks.
std::string UntrueDeviceWords(const std::string& Words, int EraseRequests, const std::vector<uint8_t>& Flash,
                              const std::vector<uint8_t>& Image, bool JudgeBlocks = true);

// A text reply's wire bytes as words: its text, quoted and escaped.
std::string ReplyWords(const std::vector<uint8_t>& Reply);

}  // namespace campaign
