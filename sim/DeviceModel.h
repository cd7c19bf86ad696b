// The device in virtual time, in-process and deterministic, for the fault
// campaign: its application (command frames at 4800 baud: "READY TO
// UPGRADE", "GOING OFFLINE" then its boot loader, the FW ID reply) and its
// boot loader (requests at 38400 baud: Poll, Erase Flash, Program blocks from
// 0xF4000, Start Application, which checks the whole image and starts the
// application only when it is whole and correct), with the line between it
// and the tool. It speaks the wire through the simulator's own parsers and
// builders (SimWire.h). Bytes the tool writes at a rate other than the one
// the device listens at are garbage to it, and the other way round.
//
// Faults come from outside: a fault on the n-th answer (lost, garbled,
// copied, delayed, another status, a stray frame or line noise after it),
// the device's traits until Heal (starts in its boot loader, never answers,
// never goes offline or goes back to its application, slow boot loader or
// application start, a long check), and the line lost, back, or a reset at
// a moment the caller picks. The application's chatter (status frames and
// stray replies at random) is no fault: it goes on after Heal.
//
// Not thread-safe; one run owns one model.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ModelLine.h"
#include "SimWire.h"

namespace sim {

constexpr int ModelCommandBaud = 4800;
constexpr int ModelDataBaud = 38400;

enum class TModelMode : uint8_t {
    Application,  // command frames at 4800 baud
    BootLoader,   // requests at 38400 baud
    Starting,     // restarting into StartingAs(): hears nothing
    Absent,       // the line is lost
};
const char* ModelModeName(TModelMode Mode);

// A fault on one answer of the device.
struct TAnswerFault {
    enum TKind : uint8_t {
        Lose,       // never sent; what the request did is done
        Garble,     // one byte changed: (Param & 255) % size is its index, 1 + (Param / 256) % 255 the xor
        Duplicate,  // sent again Param ms after (0: in the same write)
        Delay,      // the device thinks Param ms longer before it answers (requests wait)
        Status,     // a response carries status Param, and the request does nothing
        Stray,      // Param ms after the answer, a frame that answers nothing
        // Param ms after the answer, the application's last reply again with
        // its checksum wrong, at 4800 baud whatever the device speaks now:
        // what a line with a bad ground or an echoing adapter carries. It
        // outlasts a restart of the device.
        Echo,
        // Param ms after the answer, a burst of line noise (1 to 4 bytes,
        // picked by Param, the frame bytes 0x10, 0x02, 0x03 and 0x55 among
        // them) at the rate the tool's port is set to, so that it is read
        // with the frames around it.
        Noise,
        KindCount
    };
    TKind Kind = Lose;
    int32_t Param = 0;
};
const char* AnswerFaultName(TAnswerFault::TKind Kind);

// How the device behaves until its faults stop. The defaults are a sound
// device's.
struct TModelTraits {
    bool StartsInBootLoader = false;
    bool FlashErasedAtStart = false;  // with StartsInBootLoader: an upgrade cut off after its erase
    bool NeverAnswers = false;        // its transmit line is dead: it does what it is told, silently
    // 0 goes offline on the upgrade command; 1 answers "GOING OFFLINE" and
    // stays in its application; 2 answers nothing and stays. 3 goes offline
    // and its boot loader goes back to the application as it is polled (the
    // first request it hears restarts it, unanswered); 4 answers "GOING
    // OFFLINE" and stays, and the frame is taken as a true word of where it
    // is (its application, still at 4800): 1 and 2 leave where the tool
    // ends unjudged, 3 and 4 want it found at 4800.
    int NeverOffline = 0;
    TNanos BootStart = 100 * kMilli;  // the boot loader's start: it hears nothing meanwhile
    TNanos AppStart = 200 * kMilli;   // the application's start after Start Application
    TNanos CheckTime = 100 * kMilli;  // the image check before Start Application's answer
    TNanos ReplyTime = 20 * kMilli;   // the application's time to answer a command
    TNanos PollTime = 2 * kMilli;
    TNanos EraseTime = 300 * kMilli;
    TNanos ProgramTime = 5 * kMilli;
};

// The application's own chatter: status frames and stray replies at 4800
// at random moments, as a device sends them, including in the first
// moments after it starts (while the tool confirms). Not a fault: a healed
// device goes on chattering.
struct TModelChatter {
    TNanos Every = 0;      // the mean gap between two; 0: a quiet application
    uint64_t Seed = 0;     // picks the gaps and the texts
};

// A frame the device sent, for the campaign's bookkeeping.
struct TSentFrame {
    // Chatter: the application's status frame or stray reply; Noise: line
    // noise, no frame.
    enum TKind : uint8_t { Answer, Copy, Stray, Echo, Chatter, Noise };
    TKind Kind = Answer;
    bool Reply = false;         // a text reply (command mode); else a response
    uint8_t Answers = 0;        // the command code or request type answered
    uint8_t Status = 0;         // of a response
    bool Garbled = false;       // a fault changed a byte
    TNanos At = 0;              // when the device wrote it
    TNanos FirstByteAt = 0;     // when its first byte reached the tool's end
    // A response: when the request it answers reached the device; 0 when
    // that request waited behind another, or for a text reply.
    TNanos RequestAt = 0;
    uint32_t Incarnation = 0;   // the device run that sent it
    // Where the device is once the frame is out: the next run when the frame
    // announces a restart ("GOING OFFLINE", Start Application accepted); 0
    // (no run) when the frame announces a restart that does not happen.
    uint32_t IncarnationAfter = 0;
    TModelMode ModeAfter = TModelMode::Application;
    // "GOING OFFLINE" from an application that stays, told as the truth
    // (NeverOffline 4): where the device is after it is its application.
    bool OfflineButStays = false;
};

// A write of the device that reached the tool's port whole.
struct TToolArrival {
    uint32_t Tag = 0;     // index into Sent()
    bool Read = false;    // every byte read at its rate with the port open
    bool Intact = false;  // read, and no fault changed a byte
};

struct TModelCounters {
    int Commands[256] = {};   // well-formed command frames by code
    int Requests[256] = {};   // well-formed requests by type
    int BadFrames = 0;        // checksum, length or stuffing wrong
    int GarbageBytes = 0;     // bytes that came at another rate
    int DeafBytes = 0;        // bytes that came while the device was starting or absent
    int Erases = 0;
    int BlocksStored = 0;
    int StartAppsAccepted = 0;
    int Restarts = 0;
    int RequestsWhileBusy = 0;  // requests that arrived while it still worked on one
    int ChatterSent = 0;        // status frames and stray replies of its own
    int BackToApplication = 0;  // boot loaders that went back to the application as polled
    int FaultsApplied[TAnswerFault::KindCount] = {};
};

class TDeviceModel {
public:
    // NewImage: the 40,960 bytes the tool is to write; the device starts with
    // other firmware in its flash (or none, FlashErasedAtStart).
    TDeviceModel(std::vector<uint8_t> NewImage, const TModelTraits& Traits);

    // Faults on the device's answers, by their ordinal (0 for the first
    // answer of the run); several on one answer apply together.
    void SetAnswerFaults(std::multimap<uint32_t, TAnswerFault> Faults) { FAnswerFaults = std::move(Faults); }
    void SetChatter(const TModelChatter& Chatter);
    // The faults stop: a sound device's traits, no more answer faults.
    // Frames already on their way still come.
    void Heal();
    bool Healed() const { return FHealed; }

    // --- the tool's end of the line
    void ToolWrite(TNanos Now, const uint8_t* Bytes, size_t Count, int Baud);
    void SetToolBaud(int Baud) { FToolBaud = Baud; }
    // A closed port loses what arrives.
    void SetToolPortOpen(bool Open) { FToolPortOpen = Open; }
    // The device's next event (a byte at the device, a timer of its own).
    TNanos NextEvent() const;
    // When everything the tool has written will have reached the device.
    TNanos ToDeviceFreeAt(TNanos Now) const { return FToDevice.FreeAt(Now); }
    // When the oldest write towards the tool has arrived whole.
    TNanos NextToolWriteEnd() const { return FToTool.NextWriteEnd(); }
    // Runs the device up to and including time T; with StopAtWrite it
    // returns after the first event that wrote towards the tool, so that the
    // caller can read that write when it arrives.
    void RunUntil(TNanos T, bool StopAtWrite = false);
    // What the tool's port has read by Now (the device run up to Now first):
    // bytes appended to Bytes, and the device's writes completed meanwhile.
    void ReadAtTool(TNanos Now, std::vector<uint8_t>& Bytes, std::vector<TToolArrival>& Done);

    // --- moments
    // The line is lost (cable pulled, device off): what is on it is lost.
    void LoseLine(TNanos Now);
    // The device is back, restarting into its boot loader or its application
    // (its boot loader when the flash holds no accepted image).
    void RestoreLine(TNanos Now, bool InBootLoader);
    // The device restarts without the line noticing.
    void Reset(TNanos Now, bool InBootLoader);

    // --- what the campaign checks
    TModelMode Mode() const { return FMode; }
    // The mode it is in or starting into.
    TModelMode Target() const { return FMode == TModelMode::Starting ? FStartingAs : FMode; }
    // The rate the device listens at, or will once started; 0 when absent.
    int Baud() const;
    bool Present() const { return FMode != TModelMode::Absent; }
    uint32_t Incarnation() const { return FIncarnation; }
    // The last run started by Reset (0 when none): the tool cannot know of it.
    uint32_t LastSilentIncarnation() const { return FLastSilent; }
    // The last run started by a boot loader going back to its application as
    // it was polled (NeverOffline 3), and the run it left (0 when none).
    uint32_t BackToApplicationIncarnation() const { return FBackTo; }
    uint32_t BackToApplicationFrom() const { return FBackFrom; }
    // The wire bytes of a text reply the device sent (empty for a response).
    const TBytes& SentReply(uint32_t Tag) const;
    const std::vector<uint8_t>& Flash() const { return FFlash; }
    const std::vector<uint8_t>& NewImage() const { return FImage; }
    // Start Application accepted the new image and nothing erased it since.
    bool ImageAccepted() const { return FAccepted; }
    // The application has run on the accepted image.
    bool RunsNewImage() const { return FAccepted && FAppRanAccepted; }
    // The last moment the device did anything: wrote, restarted, left or came back.
    TNanos LastActivity() const { return FLastActivity; }
    // When a fault on an answer last took effect (0 when none has).
    TNanos LastFaultAt() const { return FLastFaultAt; }
    // Nothing on the line either way, nothing pending in the device.
    bool Quiet() const;
    const TSentFrame& Sent(uint32_t Tag) const { return FSent[Tag]; }
    const TModelCounters& Counters() const { return FCounters; }
    uint32_t AnswersSent() const { return FAnswerCount; }

private:
    enum class TTimerKind : uint8_t { Answer, RestartBegin, RestartDone, Copy, Chatter, Noise };
    struct TTimer {
        TNanos At = 0;
        TTimerKind Kind = TTimerKind::Answer;
        uint32_t Arg = 0;  // Copy: index into FCopies; Noise: its Param
    };
    struct TPendingAnswer {
        TBytes Frame;
        TSentFrame Info;
        bool Restart = false;  // restart once the frame is out
        bool BackWhenPolled = false;  // the boot loader it restarts into goes back when polled
        bool Untrue = false;   // "GOING OFFLINE" from an application that stays, unjudged
        TModelMode RestartAs = TModelMode::Application;
        int Effect = 0;        // what the request does when answered
        uint32_t Block = 0;
        std::vector<TAnswerFault> Faults;  // those applied when it is sent
    };
    struct TCopy {
        TBytes Frame;
        TSentFrame Info;
    };

    void OnByte(TNanos Now, uint8_t Byte);
    void OnCommand(TNanos Now, const TCommandParser::TResult& Frame);
    void OnRequest(TNanos Now, const TRequestParser::TResult& Frame);
    void Answer(TNanos Now, TNanos Think, TPendingAnswer A);
    void SendAnswer(TNanos Now);
    void Send(TNanos Now, TBytes Frame, const TSentFrame& Info, int Baud = 0);
    void BeginRestart(TNanos Now, TModelMode As);
    void FinishRestart(TNanos Now);
    void AddTimer(TNanos At, TTimerKind Kind, uint32_t Arg = 0);
    void Chatter(TNanos Now);
    void ScheduleChatter(TNanos Now, TNanos Within);
    void SendNoise(TNanos Now, uint32_t Param);
    uint64_t ChatterRandom();
    void ClearDevice();
    bool Runnable() const { return FFlashValid; }
    const TModelTraits& Traits() const { return FHealed ? FSound : FTraits; }

    std::vector<uint8_t> FImage;
    std::vector<uint8_t> FFlash;
    TModelTraits FTraits;
    const TModelTraits FSound{};
    bool FHealed = false;
    std::multimap<uint32_t, TAnswerFault> FAnswerFaults;

    TLineDirection FToDevice;
    TLineDirection FToTool;
    TGarbler FDeviceGarbler;
    TGarbler FToolGarbler;
    int FToolBaud = ModelCommandBaud;
    bool FToolPortOpen = true;
    uint32_t FToolWriteTag = UINT32_MAX;  // the device write being read
    bool FToolWriteDamaged = false;

    TModelMode FMode = TModelMode::Application;
    TModelMode FStartingAs = TModelMode::Application;
    uint32_t FIncarnation = 1;
    uint32_t FLastSilent = 0;
    uint32_t FBackTo = 0;
    uint32_t FBackFrom = 0;
    bool FBackPending = false;  // this boot loader goes back to its application when polled
    TModelChatter FChatter;
    uint64_t FChatterState = 0;
    bool FChatterDue = false;   // a Chatter timer is set
    TCommandParser FCommandParser;
    TRequestParser FRequestParser;
    bool FBusy = false;                 // thinking about a request; bytes wait in FWaiting
    bool FFromWaiting = false;          // the bytes being read came while it was busy
    std::vector<uint8_t> FWaiting;
    TPendingAnswer FPending;
    std::array<uint8_t, BlockDataSize> FWaitingBlock{};  // the data of the block being answered
    std::vector<TTimer> FTimers;
    std::vector<TCopy> FCopies;
    // Echoes the line carries: not the device's, so a restart keeps them.
    struct TEcho {
        TNanos At = 0;
        TBytes Frame;
    };
    std::vector<TEcho> FEchoes;
    TBytes FLastReply;  // the application's last reply, as sent

    bool FErased = false;               // Erase Flash done since the last start
    uint32_t FNextBlock = 0;
    bool FFlashValid = true;            // the flash holds an image the application can run
    bool FAccepted = false;
    bool FAppRanAccepted = false;

    std::vector<TSentFrame> FSent;
    std::map<uint32_t, TBytes> FSentReplies;  // by tag
    uint32_t FAnswerCount = 0;
    TNanos FLastActivity = 0;
    TNanos FLastFaultAt = 0;
    bool FWrote = false;  // Send ran since RunUntil began
    TModelCounters FCounters;
};

}  // namespace sim
