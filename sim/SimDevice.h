// The simulated device: the device's application (command mode, 4800 baud)
// and its boot loader (data mode, 38400 baud) behind a pseudo-terminal that
// is registered as COMn. One thread of its own serves the line; every public
// member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimOptions.h"
#include "SimWire.h"

namespace sim {

class TPtyMaster;
class TComLink;
class TTrace;

constexpr int CommandBaud = 4800;
constexpr int DataBaud = 38400;

struct TSimCounters {
    int BootCommands = 0;      // well-formed command frames, by code
    int UpgradeCommands = 0;
    int FwIdCommands = 0;
    int OtherCommands = 0;
    int Polls = 0;             // well-formed requests, by type
    int Erases = 0;
    int BlocksAccepted = 0;    // stored in flash
    int BlocksRejected = 0;    // answered with a non-zero status
    int StartAppsSeen = 0;
    int StartAppsAccepted = 0;
    int RepliesSent = 0;       // text replies, the unsolicited ones included
    int ResponsesSent = 0;     // copies and stray responses included
    int GarbageBytes = 0;      // bytes that came at a rate other than the device's
    int BadFrames = 0;         // bad checksum, length or stuffing (Program blocks excluded)
    int AnswersLost = 0;       // replies and responses not sent (lose-answer)
    int Vanishes = 0;
    int Returns = 0;
    int Resets = 0;            // back to the application mid-transfer (reset)
};

// What a test sees of the device at one moment.
struct TSimStatus {
    TSimCounters Counters;
    TDeviceMode Mode = TDeviceMode::dmCommand;
    int DeviceBaud = CommandBaud;
    int LineBaud = 0;            // the rate the tool had set when bytes last arrived
    bool StartAppAccepted = false;
    bool Present = false;        // the pty and its link exist
    int NextBlock = 0;           // the block the boot loader expects next
    std::string SlavePath;
    std::string Error;           // the last thing that went wrong on the device thread
};

class TSimDevice {
public:
    explicit TSimDevice(TSimOptions Options);
    // Stops the device and removes its link.
    ~TSimDevice();
    TSimDevice(const TSimDevice&) = delete;
    TSimDevice& operator=(const TSimDevice&) = delete;

    // Opens the pty, registers COMn and starts the device thread. Raises ESim
    // when the pty, the link or the trace file cannot be made.
    void Start();
    // Ends the thread, closes the pty and removes the link; idempotent.
    void Stop();

    int ComNumber() const { return FOptions.ComNumber; }
    std::string LinkPath() const;
    std::string SlavePath() const;

    TSimStatus Status() const;
    TSimCounters Counters() const;
    TDeviceMode Mode() const;
    int DeviceBaud() const;
    bool StartAppAccepted() const;
    // The 40,960 bytes of flash (0xFF after an erase).
    std::vector<uint8_t> Flash() const;

    // Waits until Condition holds for the device's status or the time is up;
    // returns whether it held. Condition runs under the device's lock: it must
    // look only at the status it is given.
    bool WaitUntil(const std::function<bool(const TSimStatus&)>& Condition,
                   std::chrono::milliseconds Timeout) const;

    TSimFaults Faults() const;
    // Replaces the faults of a running device; takes effect with the next frame.
    void SetFaults(const TSimFaults& Faults);

    // Has the device thread send a text reply, or raw bytes, now (not while
    // Stop runs).
    void SendReply(const std::string& Text);
    void SendRaw(const TBytes& Bytes);

private:
    void Run();
    void Serve();
    void ReadLine();
    bool TakeArrivals();
    struct TArrival;
    bool RateHeld(TArrival& Arrival);
    void HandleBytes(const uint8_t* Data, size_t Count, int LineBaud);
    void HandleCommand(const TCommandParser::TResult& Frame);
    void HandleRequest(const TRequestParser::TResult& Frame);
    void ProgramBlock(const TRequest& Request);
    void Reply(const std::string& Text, TFaultTarget Target);
    void Respond(uint8_t Type, uint8_t Status, TFaultTarget Target);
    void SendResponse(uint8_t Type, uint8_t Status, const std::string& Said, TFaultTarget Target, int Block);
    bool TakeLostAnswer(TFaultTarget Target, int Block, const std::string& Meaning);
    bool TakeBadChecksum(TFaultTarget Target, int Block);
    bool TakeTwice(TFaultTarget Target, int Block, std::chrono::milliseconds& Gap);
    void BeforeFrame();
    void WriteFrame(const TBytes& Bytes, const std::string& Meaning, bool Split);
    void WriteBytes(const TBytes& Bytes, bool Split);
    void WriteAll(const uint8_t* Data, size_t Count);
    void SetMode(TDeviceMode Mode);
    void ResetToApplication();
    void Vanish();
    void ComeBack();
    void WriteFlashFile();
    void NoteError(const std::string& Text);
    void NoteLine(TLineEvent::TKind Kind, uint8_t Type, std::chrono::steady_clock::time_point Time);
    // Sleeps until Deadline or a stop; false when stopped.
    bool SleepUntil(std::chrono::steady_clock::time_point Deadline);
    template <class F> void Update(F Change);

    const TSimOptions FOptions;
    std::unique_ptr<TTrace> FTrace;

    // Device thread only.
    std::unique_ptr<TPtyMaster> FPty;
    std::unique_ptr<TComLink> FLink;
    TCommandParser FCommandParser;
    TRequestParser FRequestParser;
    bool FErased = false;
    std::chrono::steady_clock::time_point FInboundDone{};  // when the tool's last bytes finished on the line
    std::chrono::steady_clock::time_point FComeBackAt{};
    bool FComingBack = false;
    TDeviceMode FComeBackMode = TDeviceMode::dmCommand;
    // Bytes read from the line and not yet handled, each read with the rate
    // the tool had set as they arrived: a UART reads a byte at the rate in
    // force while it crosses the line, not at the one when the device gets
    // round to it. Taken also while the device sleeps (answer delays, line
    // pacing), so a rate turned later does not reach back to them.
    struct TArrival {
        TBytes Bytes;
        int LineBaud = 0;
        std::chrono::steady_clock::time_point At{};
    };
    std::deque<TArrival> FArrivals;
    std::chrono::steady_clock::time_point FReadAt{};        // when the bytes being handled arrived
    std::chrono::steady_clock::time_point FRequestStartAt{};  // the read that began the request being cut
    std::chrono::steady_clock::time_point FWriteStartAt{};    // when the last frame began to be written

    // Set before the thread starts, closed after it ends.
    int FStopFd = -1;   // eventfd: the device thread ends
    int FWakeFd = -1;   // eventfd: FOutbox has bytes
    std::thread FThread;

    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    TSimStatus FStatus;                 // guarded by FMutex; written by the device thread
    TSimFaults FFaults;                 // guarded by FMutex; set by any thread, counted down by the device thread
    std::vector<uint8_t> FFlash;        // guarded by FMutex; written by the device thread
    std::deque<TBytes> FOutbox;         // guarded by FMutex; filled by any thread, sent by the device thread
    std::string FLinkPath;              // guarded by FMutex
};

}  // namespace sim
