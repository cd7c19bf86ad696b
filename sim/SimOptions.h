// What a simulated device is told at start: its COM number, the faults it
// injects, whether it keeps line-rate timing, and where it writes the flash
// and the trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "vcl/SysUtils.h"

namespace sim {

// Raised for a bad option and for anything the simulator cannot set up; the
// message says what failed and why.
class ESim : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

// The device's application (command frames at 4800 baud) or its boot loader
// (requests at 38400 baud).
enum class TDeviceMode { dmCommand, dmData };

// A frame the device can send with a wrong checksum, twice, or not at all.
enum class TFaultTarget {
    ftNone,
    ftBootReply,     // "READY TO UPGRADE"
    ftUpgradeReply,  // "GOING OFFLINE"
    ftFwIdReply,
    ftPoll,          // responses from here on
    ftErase,
    ftBlock,         // the response to block BadChecksumBlock (TwiceBlock, LoseAnswerBlock)
    ftStartApp,
};

enum class TSplitMode {
    smWhole,   // a frame goes out in one write
    smBytes,   // one byte per write
    smChunks,  // SplitChunk bytes per write
};

// Counts below: 0 = never, N > 0 = the next N times, Always = every time.
// The device counts them down as it uses them, so a setter on a running
// device can turn a fault on again or off.
struct TSimFaults {
    static constexpr int Always = -1;
    static constexpr int StatusDefault = -1;  // the status the device decides itself

    int BootUnanswered = 0;      // boot commands left without a reply
    int UpgradeUnanswered = 0;   // upgrade commands left without a reply
    // An unanswered upgrade command still sends the device to its boot
    // loader, as if "GOING OFFLINE" had been lost on the line.
    bool UpgradeGoesOfflineSilently = false;

    int EraseStatus = StatusDefault;       // forced status to Erase Flash
    int FailBlock = -1;                    // block index (0..39) given FailBlockStatus
    int FailBlockStatus = 1;
    int FailBlockTimes = Always;           // how often block FailBlock is refused
    int StartAppStatus = StatusDefault;    // forced status to Start Application

    TFaultTarget BadChecksumOn = TFaultTarget::ftNone;
    int BadChecksumBlock = 0;
    int BadChecksumTimes = 1;

    int NoiseBytes = 0;  // bytes of noise written before every frame
    TSplitMode Split = TSplitMode::smWhole;
    int SplitChunk = 4;
    std::chrono::milliseconds SplitGap{2};

    bool Echo = false;          // command frames echoed before the reply
    bool Unsolicited = false;   // "NUM_PAIRED_DEV_RESP" and "BT_STATUS_RESP" before each reply

    // The answer to LoseAnswerOn (block LoseAnswerBlock for ftBlock) never
    // goes out, LoseAnswerTimes times; the device does all else it would
    // have done: an upgrade command still starts the boot loader, a Program
    // block is still stored, an accepted Start Application still starts the
    // application.
    TFaultTarget LoseAnswerOn = TFaultTarget::ftNone;
    int LoseAnswerBlock = 0;
    int LoseAnswerTimes = 1;

    int VanishAfterBlock = -1;  // after answering this block the device disappears
    std::chrono::milliseconds ComeBackAfter{-1};  // < 0: it stays away
    // The device that comes back: its application at 4800 baud (dmCommand)
    // or its boot loader at 38400 baud, nothing erased (dmData).
    TDeviceMode ComeBackMode = TDeviceMode::dmCommand;

    // The response to TwiceOn (block TwiceBlock for ftBlock) is sent once
    // more, TwiceTimes times: with a zero gap both copies go out in one
    // write (a split fault still cuts it), otherwise the copy TwiceGap after
    // the first. Requests that arrive meanwhile are answered after the copy,
    // in order.
    TFaultTarget TwiceOn = TFaultTarget::ftNone;
    int TwiceBlock = 0;
    std::chrono::milliseconds TwiceGap{0};
    int TwiceTimes = 1;

    // After storing and answering block ResetAfterBlock the device resets
    // to its application at 4800 baud on the same line: the flash as
    // written so far, nothing erased and nothing started; one time.
    int ResetAfterBlock = -1;

    // StrayGap after answering block StrayAfterBlock the device sends one
    // response with status 0 that answers no request; one time.
    int StrayAfterBlock = -1;
    std::chrono::milliseconds StrayGap{0};

    // The answer to Start Application goes out this late; the flash is
    // written and the application started after it.
    std::chrono::milliseconds StartAppHold{0};

    std::chrono::milliseconds ResponseDelay{0};  // before every reply and response

    // The boot loader while it boots: the next PollsIgnored Polls get no
    // answer; after them, the next LatePolls Polls are answered LatePollDelay
    // late. Requests that arrive meanwhile wait on the line and are answered
    // after, in order.
    int PollsIgnored = 0;
    int LatePolls = 0;
    std::chrono::milliseconds LatePollDelay{0};
};

// A moment on the line, for measurements: the read that brought the first
// byte of a request that then came whole, or the start of the write of a
// response (after any delay and noise before it; copies and stray responses
// are not reported).
struct TLineEvent {
    enum TKind { leRequestArrived, leResponseWritten };
    TKind Kind = leRequestArrived;
    uint8_t Type = 0;  // the request's type, or the type the response answers
    std::chrono::steady_clock::time_point Time{};
};
// Called on the device thread; it must be quick and must not call the device.
using TLineObserver = std::function<void(const TLineEvent&)>;

struct TSimOptions {
    int ComNumber = 2;
    TSimFaults Faults;
    bool LineRate = false;       // replies and requests take their time on the line
    std::string FlashOut;        // file written with the flash on each accepted Start Application
    std::string TraceFile;       // "-" for stderr, empty for none
    bool ReplaceLiveLink = false;  // replace a COMn link whose device exists
    std::string FwIdText = "FW 2.07";
    // Starts in the boot loader at 38400 baud with nothing erased, as after
    // an upgrade that was cut off; an accepted Start Application brings it
    // to its application.
    bool StartInBootLoader = false;
    TLineObserver LineObserver;  // empty: no line moments are reported
};

// Applies one fault description (the --fault argument of corlith-sim) to
// Faults; raises ESim naming the description when it is not understood.
void ParseFault(const std::string& Description, TSimFaults& Faults);

// The accepted fault descriptions, one per line, for --help.
const char* FaultHelp();

}  // namespace sim
