#include "Runner.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "control/PortShell.h"
#include "control/TimeRules.h"
#include "control/UpgradeDriver.h"
#include "control/UpgradeWords.h"
#include "image/WorkingImage.h"
#include "link/Deframer.h"
#include "link/Frames.h"
#include "TruthPromises.h"

namespace campaign {
namespace {

using control::TAction;
using control::TActionKind;
using control::TEvent;
using control::TEventKind;
using control::TStage;
using sim::kMilli;
using sim::kNever;
using sim::kSecond;
using sim::TDeviceModel;
using sim::TModelMode;

constexpr TNanos kTick = kSecond;
// After the faults stop, the tool may take this long to come to rest before
// START is pressed all the same.
constexpr TNanos kRestWait = 2 * kScheduleBound;
// Promise 2: a Poll answered this soon after it was written is answered for
// any tool (a Poll's answer takes a few byte times at 38400 baud).
constexpr TNanos kPromptPollAnswer = 500 * kMilli;

TNanos Nanos(control::TDuration D)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(D).count();
}

const control::TTime kBase{std::chrono::hours(1)};

const char* EventName(TEventKind Kind)
{
    switch (Kind) {
    case TEventKind::Start: return "START";
    case TEventKind::BootSequence: return "F8";
    case TEventKind::SendProgram: return "SendProgram";
    case TEventKind::SwitchStatus: return "SwitchStatus";
    case TEventKind::PortDialog: return "PortDialog";
    case TEventKind::Tick: return "Tick";
    case TEventKind::Deadline: return "Deadline";
    case TEventKind::Frame: return "Frame";
    case TEventKind::LineLost: return "LineLost";
    case TEventKind::LineBack: return "LineBack";
    }
    return "?";
}

std::string Seconds(TNanos T)
{
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "%.6f s", static_cast<double>(T) / kSecond);
    return Buf;
}

int RateOf(int Mode)
{
    return Mode == 1 ? sim::ModelDataBaud : sim::ModelCommandBaud;
}

int RateOf(TModelMode Mode)
{
    return Mode == TModelMode::BootLoader ? sim::ModelDataBaud : sim::ModelCommandBaud;
}

sim::TModelTraits TraitsOf(const TSchedule& S)
{
    sim::TModelTraits T;
    for (const TItem& I : S.Items) {
        switch (I.Kind) {
        case TItemKind::StartsInBootLoader:
            T.StartsInBootLoader = true;
            T.FlashErasedAtStart = I.Param == 1;
            break;
        case TItemKind::NeverAnswers: T.NeverAnswers = true; break;
        case TItemKind::NeverOffline: T.NeverOffline = std::clamp(I.Param, 0, 4); break;
        case TItemKind::BootStart: T.BootStart = std::max(0, I.Param) * kMilli; break;
        case TItemKind::AppStart: T.AppStart = std::max(0, I.Param) * kMilli; break;
        case TItemKind::CheckTime: T.CheckTime = std::max(0, I.Param) * kMilli; break;
        default: break;
        }
    }
    return T;
}

std::multimap<uint32_t, sim::TAnswerFault> AnswerFaultsOf(const TSchedule& S)
{
    std::multimap<uint32_t, sim::TAnswerFault> Faults;
    for (const TItem& I : S.Items) {
        if (!IsAnswerFault(I.Kind))
            continue;
        const auto Kind = static_cast<sim::TAnswerFault::TKind>(static_cast<int>(I.Kind) - static_cast<int>(TItemKind::Lose));
        Faults.insert({I.Ordinal, {Kind, I.Param}});
    }
    return Faults;
}

sim::TModelChatter ChatterOf(const TSchedule& S)
{
    sim::TModelChatter C;
    for (const TItem& I : S.Items)
        if (I.Kind == TItemKind::Chatter)
            C.Every = std::max(1, I.Param) * kMilli;
    C.Seed = S.Seed ^ 0x5A7C4A77E5ull;
    return C;
}

// The run is the port under the port shell that the window runs (the tool's
// port on the device model), the driver's clock (virtual time, firing only
// at the wake-up the driver asked for) and its front end (START, the boxes).
class TRun : public control::TShellPort, public control::TUpgradeClock, public control::TUpgradeFront {
public:
    TRun(const TSchedule& Schedule, const TRunOptions& Options)
        : FSchedule(Schedule), FOptions(Options), FModel(ScheduleImage(Schedule.ImageSeed), TraitsOf(Schedule))
    {
        FShell.Drive(FDriver);
        std::copy(FModel.NewImage().begin(), FModel.NewImage().end(), FImage.WorkImage);
        FImage.Filled = true;
        FModel.SetAnswerFaults(AnswerFaultsOf(Schedule));
        FModel.SetChatter(ChatterOf(Schedule));
        for (size_t I = 0; I < Schedule.Items.size(); ++I) {
            const TItem& Item = Schedule.Items[I];
            if (IsMoment(Item.Kind) && Item.Nth == 0)
                AddMoment(Item.At, static_cast<int>(I));
        }
        FNextTick = Schedule.TickPhase;
    }

    TRunResult Go();

private:
    // Moments: items of the schedule (Item >= 0) or the shell's own.
    static constexpr int kLineReturn = -1;
    static constexpr int kDialogClose = -2;
    struct TMoment {
        TNanos At = 0;
        int Item = 0;
        int32_t Mode = 0;
        uint64_t Order = 0;  // equal times keep the order they were made in
    };

    void AddMoment(TNanos At, int Item, int32_t Mode = 0)
    {
        FMoments.push_back({At, Item, Mode, FMomentOrder++});
    }
    TNanos NextMomentAt() const
    {
        TNanos Next = kNever;
        for (const TMoment& M : FMoments)
            Next = std::min(Next, M.At);
        return Next;
    }
    // The one wake-up the driver asked for, as a one-shot timer holds it.
    TNanos DeadlineAt() const { return FWakeAt; }
    bool PortUp() const { return FPortOpen && !FPortDead; }

    const control::TUpgradeCore& Core() const { return FDriver.Core(); }

    // The port under the shell, the driver's clock and its front end.
    void Open() override;
    void Close() override;
    bool Connected() override { return FPortOpen; }
    int Number() override { return 1; }
    bool Stopped(std::string& Why) override;
    void SetRate(int Baud) override;
    int32_t Waiting() override;
    int32_t Read(uint8_t* Into, int32_t Max) override;
    void Write(const control::TFrameOut& Frame) override;
    control::TTime Now() override { return kBase + std::chrono::nanoseconds(FNow); }
    void WakeAt(std::optional<control::TTime> At) override
    {
        FWakeAt = At ? std::max<TNanos>(0, Nanos(*At - kBase)) : kNever;
    }
    void Show(const TAction& A) override;
    void Carried(const TAction& A) override
    {
        // The core gives up what the raw buffer holds (before a Poll, an
        // erase, a change of mode): a response in it is dropped on purpose.
        if (A.Kind == TActionKind::EmptyRxBuffer) {
            FRawEmptied = true;
            FLastEmptiedAt = FNow;
            // And with them any frame half read: what comes next is judged.
            FLastArrivalDamaged = false;
            FNoiseInDamaged = false;
        }
    }
    void LineFailed(const std::string& Message) override { Trace("line failed: " + Message); }
    void Before(const TEvent& E) override;
    void After(const TEvent& E) override;

    void Step();
    void ReadPort();
    void DoMoment(const TMoment& M);
    void UserKey(TItemKind Kind);
    void Heal();
    void CheckRunning();
    void CheckRate(const char* When);
    void CheckProgrammed(const char* Via);
    void CheckWriteAllowed(const char* What);
    void CheckEarned(const char* What);
    void CheckOneOutstanding();
    void CheckWakeUp();
    // What the schedule did that lets a late answer, a copy or a stray frame
    // pass for an answer, or a request meet a busy boot loader, through no
    // fault of the tool: a late answer, a copy or a stray frame that came
    // after a request (one read before it can be told apart), a key pressed
    // again, the port dialog, the line.
    bool ScheduleStoodIn() const;
    void CheckFwIdAnswer();
    void CheckBootCommand();
    void CheckEndWords();
    void CheckResponsesReached(int Arrived, bool Judged);
    void Break(int Promise, const std::string& What);
    void Trace(const std::string& Line);
    std::string DeviceWords() const;

    const TSchedule& FSchedule;
    const TRunOptions& FOptions;
    control::TUpgradeState FState;
    image::TImageState FImage;
    devlink::TLink FLink{FState, FImage};
    control::TPortShell FShell{*this, *this};
    control::TUpgradeDriver FDriver{FState, FLink, FShell, *this, *this};
    TDeviceModel FModel;
    TRunResult FResult;

    TNanos FNow = 0;
    TNanos FNextTick = 0;
    std::vector<TMoment> FMoments;
    uint64_t FMomentOrder = 0;
    int FStageEntries[static_cast<int>(TStage::Stopped) + 1] = {};
    TStage FLastStage = TStage::Idle;
    bool FWasRunning = false;
    bool FRateCheckDue = false;  // an upgrade ended: promise 5 once the device is at rest
    control::TOutcome FLastOutcome = control::TOutcome::None;

    // The tool's port.
    int FMode = 0;                 // the rate set: 0 4800, 1 38400
    bool FPortOpen = true;
    bool FPortDead = false;        // the line went while the port was open
    TNanos FWakeAt = kNever;
    bool FStartEnabled = true;
    std::vector<uint8_t> FBytes;
    std::vector<sim::TToolArrival> FDone;
    size_t FBytesFed = 0;

    // What promise 2 and 5 know of the line.
    uint32_t FRound = 0;
    bool FPollWritten = false;  // a Poll written in round FPollWrittenRound
    uint32_t FPollWrittenRound = 0;
    bool FPollHeard = false;
    uint32_t FPollRound = 0;
    uint32_t FPollIncarnation = 0;
    bool FHeard = false;
    uint32_t FHeardIncarnation = 0;
    TModelMode FHeardMode = TModelMode::Application;

    TNanos FLastUser = 0;
    TNanos FLastMoment = 0;
    bool FHealed = false;
    bool FFinalPressed = false;
    bool FFinished = false;
    // Promise 6: the event being handled is a response just read.
    bool FInResponse = false;
    // Promise 7: when the tool last wrote a data-mode request, and whether a
    // copy or stray response began after such a write.
    bool FRequestWritten = false;
    TNanos FLastRequestAt = 0;
    // When the last request has reached the device, and whether a response
    // answering it was read whole since (promise 6: never called lost).
    TNanos FLastRequestEnd = sim::kNever;
    bool FAnswerReadWhole = false;
    bool FCopyAfterRequest = false;
    int FQueuedSeen = 0;  // promise 7: requests received busy, judged so far

    // Promise 1: the replies the device sent in answer to FW ID that were
    // read as sent, and the reply the event being handled carries.
    std::vector<sim::TBytes> FFwIdAnswersRead;
    bool FInReply = false;
    sim::TBytes FReplyHandled;
    // Promise 2: the last Poll written in this round was answered by the
    // boot loader as it now is.
    bool FLastPollAnswered = false;
    uint32_t FLastPollAnsweredBy = 0;
    // Promise 6: the end words' bookkeeping, as a front end keeps it
    // (control::TUpgradeSeen), and the device's counts when the upgrade began.
    control::TUpgradeSeen FSeen;
    int FErasesAtStart = 0;
    // Promise 9: well-formed responses handed to the core in this read, and
    // whether the tool's rate or mode changed while it was read.
    int FResponsesHanded = 0;
    bool FModeChanged = false;
    bool FRawEmptied = false;
    // Promise 5: the upgrade command written, and the application heard
    // whole after it (the tool found it at 4800): from then on a device that
    // says "GOING OFFLINE" and stays, or goes back, has shown the tool it
    // does.
    bool FOfflineSeen = false;
    bool FFoundAfterOffline = false;
    bool FHeardFromStays = false;    // the last word heard was such a "GOING OFFLINE"
    bool FLookedSinceStays = false;  // a command written at 4800 since
    bool FLastArrivalDamaged = false;
    bool FNoiseInDamaged = false;
    TNanos FLastEmptiedAt = -1;
    TNanos FDataModeSince = 0;
    TNanos FLastPollAt = 0;
    uint32_t FLastPollAnsweredRound = 0;
    int FUnansweredPolls = 0;  // Polls of the run before the last that went unanswered
    int FEraseRequestsAtStart = 0;
};

void TRun::Break(int Promise, const std::string& What)
{
    if (FResult.Promise)
        return;
    if (!FOptions.Waived.empty()) {
        const std::string Key = FailureKey(Promise, What);
        for (const std::string& W : FOptions.Waived)
            if (W == Key) {
                ++FResult.Stats.Waived;
                Trace("waived: " + What);
                return;
            }
    }
    FResult.Promise = Promise;
    FResult.What = What;
    FResult.At = FNow;
    Trace("PROMISE " + std::to_string(Promise) + " BROKEN: " + What);
}

void TRun::Trace(const std::string& Line)
{
    if (FOptions.Trace)
        *FOptions.Trace << Seconds(FNow) << "  " << Line << '\n';
}

std::string TRun::DeviceWords() const
{
    std::string W = std::string("the device is ") + sim::ModelModeName(FModel.Mode());
    W += FModel.ImageAccepted() ? ", image accepted" : ", image not accepted";
    W += FModel.Flash() == FModel.NewImage() ? ", flash holds the image" : ", flash does not hold the image";
    W += FModel.RunsNewImage() ? ", the application ran on it" : "";
    W += ", " + std::to_string(FModel.Counters().Erases) + " erase(s), " +
         std::to_string(FModel.Counters().BlocksStored) + " block(s) stored, " +
         std::to_string(FModel.Counters().Requests[devlink::ReqStartApplication]) + " Start Application(s) received";
    return W;
}

TRunResult TRun::Go()
{
    if (FSchedule.FaultsEnd <= 0)
        Heal();
    FModel.SetToolBaud(RateOf(0));
    while (!FResult.Promise && !FFinished) {
        const TNanos WriteEnd = FModel.NextToolWriteEnd();
        const TNanos ReadAt = WriteEnd == kNever ? kNever : WriteEnd + FSchedule.ReadLatency;
        TNanos Next = std::min({FNextTick, DeadlineAt(), NextMomentAt(), ReadAt});
        if (!FHealed)
            Next = std::min(Next, FSchedule.FaultsEnd);
        if (FModel.NextEvent() <= Next) {
            FModel.RunUntil(Next, true);
            continue;
        }
        FNow = std::max(FNow, Next);
        Step();
    }
    if (!FResult.Promise && FOptions.Trace)
        Trace("all promises held");
    FResult.Stats.VirtualTime = FNow;
    FResult.Stats.Chatter = FModel.Counters().ChatterSent;
    FResult.Stats.BackToApplication = FModel.Counters().BackToApplication;
    for (int K = 0; K < sim::TAnswerFault::KindCount; ++K)
        FResult.Stats.FaultsApplied[K] = FModel.Counters().FaultsApplied[K];
    return FResult;
}

void TRun::Step()
{
    FModel.RunUntil(FNow);
    ReadPort();
    if (!FHealed && FNow >= FSchedule.FaultsEnd)
        Heal();
    if (!FResult.Promise && FWakeAt <= FNow) {
        FWakeAt = kNever;
        FDriver.Deadline();
    }
    if (!FResult.Promise && FNextTick <= FNow) {
        FNextTick += kTick;
        // The pacing thread's two steps, none while the dialog is up: the
        // port shell's reopen, the core's tick.
        if (!FShell.DialogUp()) {
            FShell.Reopen();
            if (!FResult.Promise)
                FDriver.Tick();
        }
    }
    while (!FResult.Promise) {
        auto Due = FMoments.end();
        for (auto It = FMoments.begin(); It != FMoments.end(); ++It)
            if (It->At <= FNow && (Due == FMoments.end() || It->At < Due->At ||
                                   (It->At == Due->At && It->Order < Due->Order)))
                Due = It;
        if (Due == FMoments.end())
            break;
        const TMoment M = *Due;
        FMoments.erase(Due);
        DoMoment(M);
    }
    if (FResult.Promise)
        return;
    CheckOneOutstanding();
    CheckRunning();
    if (FRateCheckDue && FModel.Quiet()) {
        FRateCheckDue = false;
        CheckRate("after the upgrade ended");
    }

    // Once the faults have stopped and the tool is at rest: START.
    const bool Running = control::UpgradeRunning(Core().Stage());
    if (FHealed && !FFinalPressed && !Running && !FShell.DialogUp() && FModel.Present() && FModel.Quiet()) {
        if (!PortUp() && FNextTick > FNow)
            return;  // the pacing thread reopens the port first
        FFinalPressed = true;
        Trace(std::string("the faults have stopped: ") + (FStartEnabled ? "START" : "F8 (START greyed)"));
        UserKey(FStartEnabled ? TItemKind::Start : TItemKind::BootSequence);
    } else if (FHealed && !FFinalPressed && !Running && FNow > FSchedule.FaultsEnd + kRestWait) {
        Break(4, "the tool never came to rest after the faults stopped");
    }
    if (FFinalPressed && !control::UpgradeRunning(Core().Stage()) && !FResult.Promise) {
        const auto& V = Core().View();
        if (V.Outcome != control::TOutcome::Programmed)
            Break(4, "after the faults stopped START ended in \"" + V.Reason + "\" (stage " +
                         control::StageName(Core().Stage()) + "), " + DeviceWords());
        else
            CheckRate("at the end");
        FFinished = true;
    }
}

void TRun::Heal()
{
    FHealed = true;
    FModel.Heal();
    Trace("the faults stop");
}

void TRun::ReadPort()
{
    FBytes.clear();
    FDone.clear();
    FModel.ReadAtTool(FNow, FBytes, FDone);
    int ResponsesArrived = 0;
    bool Judged = FMode == 1;  // promise 9: every whole response of this read reaches the core
    for (const sim::TToolArrival& A : FDone) {
        const sim::TSentFrame& F = FModel.Sent(A.Tag);
        if (F.Kind == sim::TSentFrame::Noise) {
            Trace(std::string("line noise arrived") + (A.Read ? "" : " unread"));
            // Noise behind a damaged frame whose end was lost: a DLE in it
            // and the next start pair read as a doubled DLE and content,
            // as they may be in a well-formed frame. The response behind
            // is not judged.
            if (FLastArrivalDamaged)
                FNoiseInDamaged = true;
            continue;
        }
        FLastArrivalDamaged = !A.Intact;
        const bool Swallowable = FNoiseInDamaged && A.Intact && !F.Reply;
        if (FOptions.Trace)
            Trace(std::string("device frame arrived") + (A.Intact ? "" : " damaged") +
                  (F.Reply ? " reply to command " : " response to request ") + std::to_string(F.Answers) +
                  (F.Reply ? "" : " status " + std::to_string(F.Status)) +
                  (F.Kind == sim::TSentFrame::Copy      ? " (copy)"
                   : F.Kind == sim::TSentFrame::Stray   ? " (stray)"
                   : F.Kind == sim::TSentFrame::Chatter ? " (chatter)"
                                                        : ""));
        if (!A.Read)
            continue;
        if (A.Intact && F.Reply && F.Answers == devlink::CmdFwId &&
            (F.Kind == sim::TSentFrame::Answer || F.Kind == sim::TSentFrame::Copy))
            FFwIdAnswersRead.push_back(FModel.SentReply(A.Tag));
        if (A.Intact && !F.Reply) {
            ++ResponsesArrived;
            // Its first byte came before the tool's port was at 38400: part
            // of it went to the command machine.
            if (F.FirstByteAt < FDataModeSince || F.FirstByteAt <= FLastEmptiedAt || Swallowable)
                Judged = false;
            FNoiseInDamaged = false;
            // The boot loader's own answer to the last Poll, prompt (within
            // kPromptPollAnswer of the Poll): the tool knows it is there.
            if (FPollWritten && FPollWrittenRound == FRound && F.Kind == sim::TSentFrame::Answer &&
                F.Answers == devlink::ReqPoll && F.RequestAt >= FLastPollAt && F.RequestAt != 0 &&
                FNow - FLastPollAt <= kPromptPollAnswer) {
                FLastPollAnswered = true;
                FLastPollAnsweredRound = FRound;
                FLastPollAnsweredBy = F.Incarnation;
            }
        }
        // A copy or a stray response whose first byte came after the tool's
        // last request: nothing on the line tells it from the answer
        // (promise 7). One that began before can be told apart.
        if (!F.Reply && F.Kind != sim::TSentFrame::Answer && FRequestWritten && F.FirstByteAt >= FLastRequestAt)
            FCopyAfterRequest = true;
        if (A.Intact && !F.Reply && F.Kind != sim::TSentFrame::Stray && F.RequestAt != 0 &&
            F.RequestAt >= FLastRequestEnd && !Swallowable)
            FAnswerReadWhole = true;
        if (A.Intact) {
            FHeard = true;
            FHeardIncarnation = F.IncarnationAfter;
            FHeardMode = F.ModeAfter;
            if (F.Reply && F.Answers != devlink::CmdUpgrade && FOfflineSeen)
                FFoundAfterOffline = true;
            // "GOING OFFLINE" from an application that stays is judged as
            // the application (the tool is to look for it at 4800); once
            // the tool has found it there and heard the same untruth again,
            // where it ends is not judged.
            if (F.OfflineButStays && FFoundAfterOffline)
                FHeard = false;
            FHeardFromStays = F.OfflineButStays;
            FLookedSinceStays = false;
        } else if (F.Kind == sim::TSentFrame::Echo) {
            // A damaged old reply read at 4800 cannot be told from a
            // damaged reply of the application as it is now: until the
            // device is heard whole again, where the tool leaves the line
            // is not judged.
            FHeard = false;
        }
        // A response from the boot loader after a Poll of this round, even
        // one a fault changed on the way: the tool cannot tell a stray
        // response or a copy from the Poll's answer, and any of them shows
        // the boot loader on the line.
        if (!F.Reply && FPollWrittenRound == FRound && FPollWritten) {
            FPollHeard = true;
            FPollRound = FRound;
            FPollIncarnation = F.Incarnation;
        }
    }
    if (!PortUp() || FBytes.empty())
        return;
    FBytesFed = 0;
    FResponsesHanded = 0;
    FModeChanged = false;
    FRawEmptied = false;
    // The driver reads at most so many frames at a time; the rest waits for
    // the next read, as at a port.
    while (FBytesFed < FBytes.size() && PortUp() && !FResult.Promise) {
        const size_t Before = FBytesFed;
        FDriver.Receive();
        if (FBytesFed == Before)
            break;
    }
    CheckResponsesReached(ResponsesArrived,
                          Judged && PortUp() && !FModeChanged && !FRawEmptied && FBytesFed == FBytes.size());
}

void TRun::CheckResponsesReached(int Arrived, bool Judged)
{
    if (!Judged || Arrived == 0 || FResult.Promise)
        return;
    ++FResult.Stats.Checks;
    if (FResponsesHanded < Arrived)
        Break(9, std::to_string(Arrived) + " response(s) read whole in one read, " + std::to_string(FResponsesHanded) +
                     " handed to the core, " + DeviceWords());
}

int32_t TRun::Waiting()
{
    return PortUp() ? static_cast<int32_t>(FBytes.size() - std::min(FBytesFed, FBytes.size())) : 0;
}

int32_t TRun::Read(uint8_t* Into, int32_t Max)
{
    if (!PortUp())
        throw std::runtime_error("the line is gone");
    const int32_t N = std::min(Max, Waiting());
    std::copy_n(FBytes.data() + FBytesFed, N, Into);
    FBytesFed += static_cast<size_t>(N);
    return N;
}

void TRun::Before(const TEvent& E)
{
    const TEventKind Kind = E.Kind;
    if (FOptions.Trace && Kind != TEventKind::Tick) {
        std::string Line = std::string("event ") + EventName(Kind);
        if (Kind == TEventKind::Frame) {
            char Buf[8];
            Line += " [";
            for (int32_t I = 0; I <= FState.RxFrameLen && I < devlink::RxFrameSize; ++I) {
                std::snprintf(Buf, sizeof Buf, I ? " %02X" : "%02X", FState.RxFrame[I]);
                Line += Buf;
            }
            Line += "]";
        }
        Trace(Line + "  (stage " + control::StageName(Core().Stage()) + ")");
    }
    if (Kind == TEventKind::Start || Kind == TEventKind::BootSequence) {
        ++FResult.Stats.UpgradesStarted;
        FSeen = {};
        FSeen.Started = true;
        FErasesAtStart = FModel.Counters().Erases;
        FEraseRequestsAtStart = FModel.Counters().Requests[devlink::ReqEraseFlash];
    }
    FInResponse = Kind == TEventKind::Frame && FState.ProgrammerStatus == 1;
    if (FInResponse && WellFormedResponse(FState.RxFrame, FState.RxFrameLen))
        ++FResponsesHanded;
    FInReply = Kind == TEventKind::Frame && FState.ProgrammerStatus != 1;
    if (FInReply)
        FReplyHandled.assign(FState.RxFrame, FState.RxFrame + std::clamp<int32_t>(FState.RxFrameLen + 1, 0, devlink::RxFrameSize));
    ++FResult.Stats.Steps;
}

void TRun::After(const TEvent&)
{
    CheckWakeUp();
    const TStage Stage = Core().Stage();
    if (Stage != FLastStage) {
        Trace(std::string("stage ") + control::StageName(FLastStage) + " -> " + control::StageName(Stage));
        FLastStage = Stage;
        if (Stage == TStage::Programming)
            FSeen.Programming = true;
        CheckEndWords();
        const int Entries = ++FStageEntries[static_cast<int>(Stage)];
        ++FResult.StageEntries[static_cast<int>(Stage)];
        if (Stage == TStage::Stopped) {
            FResult.StopReasons.push_back(Core().View().Reason);
            ++FResult.Stats.Checks;
            const std::string Untrue =
                UntrueStopReason(Core().View().Reason, FInResponse, FState.RxFrame, FState.RxFrameLen);
            if (!Untrue.empty())
                Break(6, Untrue + ", " + DeviceWords());
            const std::string Lost = UntrueNoAnswer(Core().View().Reason, FAnswerReadWhole);
            if (!Lost.empty())
                Break(6, Lost + ", " + DeviceWords());
        }
        for (size_t I = 0; I < FSchedule.Items.size(); ++I) {
            const TItem& Item = FSchedule.Items[I];
            if (IsMoment(Item.Kind) && Item.Nth == Entries && Item.Stage == Stage && FNow + Item.At < FSchedule.FaultsEnd)
                AddMoment(FNow + Item.At, static_cast<int>(I));
        }
    }
    const auto Outcome = Core().View().Outcome;
    if (Outcome != FLastOutcome) {
        FLastOutcome = Outcome;
        if (Outcome == control::TOutcome::Programmed) {
            ++FResult.Stats.Programmed;
            CheckProgrammed("the outcome Programmed");
            CheckFwIdAnswer();
        } else if (Outcome == control::TOutcome::Failed) {
            ++FResult.Stats.Failed;
        }
    }
    const bool Running = control::UpgradeRunning(Stage);
    // The rate is judged once the device is at rest: a device still
    // thinking (a long check) or restarting has not settled where it
    // listens.
    if (FWasRunning && !Running)
        FRateCheckDue = true;
    if (Running)
        FRateCheckDue = false;
    FWasRunning = Running;
}

void TRun::Write(const control::TFrameOut& F)
{
    using control::TFrameKind;
    const int Rate = RateOf(FMode);
    ++FResult.Stats.Checks;
    const std::string Code = std::to_string(F.Code);
    std::string What;
    switch (F.Kind) {
    case TFrameKind::Command:
        What = "command " + Code;
        FLookedSinceStays = true;
        if (F.Code == devlink::CmdUpgrade)
            FOfflineSeen = true;
        if (Rate != sim::ModelCommandBaud)
            Break(2, What + " written at " + std::to_string(Rate) + " baud");
        if (F.Code == devlink::CmdStartBoot) {
            CheckBootCommand();
            ++FRound;
        }
        break;
    case TFrameKind::Request:
        What = devlink::GetCommandStr(static_cast<uint8_t>(F.Code));
        if (Rate != sim::ModelDataBaud)
            Break(2, What + " written at " + std::to_string(Rate) + " baud");
        if (F.Code == devlink::ReqEraseFlash)
            CheckWriteAllowed("Erase Flash");
        if (F.Code == devlink::ReqStartApplication)
            CheckEarned("Start Application");
        if (F.Code == devlink::ReqPoll) {
            // The Poll before went unanswered: the tool may still hold it
            // pending, in this round or an earlier one.
            if (FPollWritten && !FLastPollAnswered)
                ++FUnansweredPolls;
            FPollWritten = true;
            FPollWrittenRound = FRound;
            FLastPollAt = FNow;
            FLastPollAnswered = false;
        }
        FSeen.LastRequest = F.Code;
        FSeen.LastBlock = 0;
        if (F.Code == devlink::ReqEraseFlash)
            FSeen.EraseWritten = true;
        break;
    case TFrameKind::Block:
        What = "Program block at " + Code;
        if (Rate != sim::ModelDataBaud)
            Break(2, "a Program block written at " + std::to_string(Rate) + " baud");
        CheckWriteAllowed("a Program block");
        CheckEarned("a Program block");
        FSeen.LastRequest = devlink::ReqProgram;
        FSeen.LastBlock = F.Code / devlink::BlockDataSize + 1;
        ++FResult.Stats.BlocksWritten;
        break;
    }
    if (F.Kind != TFrameKind::Command) {
        FRequestWritten = true;
        FLastRequestAt = FNow;
    }
    if (FOptions.Trace)
        Trace("write " + What + " at " + std::to_string(Rate) + (PortUp() ? "" : " (no line: it fails)"));
    if (PortUp() && F.Size > 0)
        FModel.ToolWrite(FNow, F.Bytes, static_cast<size_t>(F.Size), Rate);
    if (F.Kind != TFrameKind::Command) {
        FLastRequestEnd = PortUp() ? FModel.ToDeviceFreeAt(FNow) : sim::kNever;
        FAnswerReadWhole = false;
    }
    if (!PortUp())
        throw std::runtime_error("the line is gone");
}

void TRun::SetRate(int Baud)
{
    // As the serial port: the rate is kept even where the line refuses it,
    // and set at the next open.
    const int Was = FMode;
    FMode = Baud == sim::ModelDataBaud ? 1 : 0;
    FModel.SetToolBaud(RateOf(FMode));
    if (FMode != Was) {
        FModeChanged = true;
        if (FMode == 1)
            FDataModeSince = FNow;
    }
    Trace("rate " + std::to_string(RateOf(FMode)));
    if (FPortDead)
        throw std::runtime_error("the line is gone");
}

void TRun::Open()
{
    // The tool's port goes with the device (a USB adapter in the cable).
    if (!FModel.Present())
        throw std::runtime_error("the port cannot be opened");
    FPortOpen = true;
    FPortDead = false;
    FModel.SetToolPortOpen(true);
    ++FRound;
    Trace("the port opens");
}

void TRun::Close()
{
    if (!FPortOpen)
        return;
    FPortOpen = false;
    FPortDead = false;
    FModel.SetToolPortOpen(false);
    ++FRound;
    Trace("the port closes");
}

bool TRun::Stopped(std::string& Why)
{
    if (!FPortOpen || !FPortDead)
        return false;
    Why = "the line is gone";
    return true;
}

void TRun::Show(const TAction& A)
{
    switch (A.Kind) {
    case TActionKind::ShowText:
        if (FOptions.Trace)
            Trace("panel " + std::to_string(A.Value) + ": " + A.Text);
        break;
    case TActionKind::EnableStart:
        FStartEnabled = A.Value != 0;
        break;
    case TActionKind::Box:
        Trace("box: " + A.Text);
        if (A.Text == "System Programmed OK")
            CheckProgrammed("the box \"System Programmed OK\"");
        break;
    default:
        break;
    }
}

void TRun::CheckProgrammed(const char* Via)
{
    ++FResult.Stats.Checks;
    if (!FModel.RunsNewImage() || FModel.Flash() != FModel.NewImage())
        Break(1, std::string(Via) + " while " + DeviceWords());
}

void TRun::CheckFwIdAnswer()
{
    ++FResult.Stats.Checks;
    for (const sim::TBytes& B : FFwIdAnswersRead)
        if (B == FReplyHandled)
            return;
    Break(1, "\"System Programmed OK\" on the reply " + ReplyWords(FReplyHandled) +
                 ", not the application's answer to FW ID as it sent it, " + DeviceWords());
}

void TRun::CheckBootCommand()
{
    ++FResult.Stats.Checks;
    if (FLastPollAnswered && FLastPollAnsweredRound == FRound && FLastPollAnsweredBy == FModel.Incarnation() &&
        FModel.Target() == TModelMode::BootLoader)
        Break(2, std::string("the boot command written though the boot loader answered the last Poll of this round") +
                     (FUnansweredPolls > 0 ? " behind unanswered ones" : "") + ", " + std::to_string(FUnansweredPolls) +
                     " unanswered before it, stage " + control::StageName(Core().Stage()) + ", " + DeviceWords());
}

void TRun::CheckEndWords()
{
    ++FResult.Stats.Checks;
    const std::string Words = control::DeviceWords(Core().View(), FSeen);
    // A copy, a stray or a late answer taken for a block's answer makes the
    // count of blocks written untrue through no fault of the tool: the
    // blocks are then not judged.
    const bool Blocks = !ScheduleStoodIn();
    const std::string Untrue =
        UntrueDeviceWords(Words, FModel.Counters().Requests[devlink::ReqEraseFlash] - FEraseRequestsAtStart,
                          FModel.Flash(), FModel.NewImage(), Blocks);
    if (!Untrue.empty())
        Break(6, Untrue + " (stage " + control::StageName(Core().Stage()) + "), " + DeviceWords());
}

void TRun::CheckWriteAllowed(const char* What)
{
    const bool Unheard = FModel.LastSilentIncarnation() > FPollIncarnation;  // a reset the tool cannot know of
    if (!FPollHeard || FPollRound != FRound) {
        Break(2, std::string(What) + " written with no Poll answered in this round, " + DeviceWords());
    } else if (FPollIncarnation != FModel.Incarnation() && !Unheard) {
        Break(2, std::string(What) + " written to a device that is not the boot loader that answered the Poll (" +
                     DeviceWords() + ")");
    }
}

void TRun::CheckEarned(const char* What)
{
    const std::string Wrong = UnearnedWrite(What, FInResponse, FState.RxFrame, FState.RxFrameLen);
    if (!Wrong.empty())
        Break(6, Wrong + ", " + DeviceWords());
}

bool TRun::ScheduleStoodIn() const
{
    const int* Applied = FModel.Counters().FaultsApplied;
    return Applied[sim::TAnswerFault::Delay] > 0 || FCopyAfterRequest || FResult.Stats.UpgradesStarted > 1 ||
           FResult.Stats.UserActions[2] > 0 || FResult.Stats.Moments[0] + FResult.Stats.Moments[1] > 0;
}

void TRun::CheckOneOutstanding()
{
    const int Queued = FModel.Counters().RequestsWhileBusy;
    if (Queued == FQueuedSeen)
        return;
    FQueuedSeen = Queued;
    ++FResult.Stats.Checks;
    // What the schedule did that lets a request meet a busy boot loader
    // through no fault of the tool: a late answer, a copy or a stray frame
    // that came after a request (one read before it can be told apart), a
    // key pressed again, the port dialog, the line.
    if (ScheduleStoodIn())
        ++FResult.Stats.QueuedExcused;
    else
        Break(7, "a request reached the boot loader while it still worked on the one before, " + DeviceWords());
}

void TRun::CheckWakeUp()
{
    ++FResult.Stats.Checks;
    const auto Deadline = Core().NextDeadline();
    if (!Deadline)
        return;
    const TNanos At = std::max<TNanos>(0, Nanos(*Deadline - kBase));
    if (FWakeAt > At)
        Break(8, "the core's deadline at " + Seconds(At) + " has no wake-up (" +
                     (FWakeAt == kNever ? std::string("none asked for") : "asked for " + Seconds(FWakeAt)) + ")");
}

void TRun::CheckRate(const char* When)
{
    ++FResult.Stats.Checks;
    if (!FHeard || !FModel.Present())
        return;
    // A device that said "GOING OFFLINE" and stayed: the tool is to look at
    // 4800; once it has, an answer lost there leaves it where it last heard.
    if (FHeardFromStays && FLookedSinceStays)
        return;
    int Want = RateOf(FHeardMode);
    if (FHeardIncarnation != FModel.Incarnation()) {
        // A boot loader the tool heard say "GOING OFFLINE" that went back to
        // its application as it was polled: the tool is to find it there,
        // unless it did and heard "GOING OFFLINE" once more.
        const bool WentBack = !FFoundAfterOffline && FHeardIncarnation == FModel.BackToApplicationFrom() &&
                              FModel.Incarnation() == FModel.BackToApplicationIncarnation() &&
                              FModel.Mode() == TModelMode::Application;
        if (!WentBack)
            return;  // nothing heard from the device as it is now
        Want = sim::ModelCommandBaud;
    }
    if (RateOf(FMode) != Want)
        Break(5, std::string("the port left at ") + std::to_string(RateOf(FMode)) + " baud " + When + ", " +
                     DeviceWords() + " (listens at " + std::to_string(Want) + ")");
}

void TRun::CheckRunning()
{
    if (!control::UpgradeRunning(Core().Stage()))
        return;
    ++FResult.Stats.Checks;
    const TNanos Quiet = FNow - std::max(FModel.LastActivity(), FLastUser);
    if (Quiet > QuietBound()) {
        Break(3, std::string("the upgrade still runs (stage ") + control::StageName(Core().Stage()) + ") " +
                     Seconds(Quiet) + " after the device or the user last did anything");
        return;
    }
    const TNanos Since = FNow - std::max({FLastUser, FLastMoment, FModel.LastFaultAt()});
    if (Since > kScheduleBound)
        Break(3, std::string("the upgrade still runs (stage ") + control::StageName(Core().Stage()) + ") " +
                     Seconds(Since) + " after the last key, line event or answer fault");
}

void TRun::UserKey(TItemKind Kind)
{
    if (FShell.DialogUp())
        return;  // the dialog is modal
    if (Kind == TItemKind::Start && !FStartEnabled) {
        Trace("START is greyed: nothing happens");
        return;
    }
    // START and F8 open the port first.
    if (!FShell.OpenForKey()) {
        Trace("the port cannot be opened: nothing is sent");
        return;
    }
    if (FResult.Promise)
        return;
    FLastUser = FNow;
    ++FResult.Stats.UserActions[Kind == TItemKind::Start ? 0 : 1];
    try {
        FDriver.Key(Kind == TItemKind::Start ? TEventKind::Start : TEventKind::BootSequence);
    } catch (const std::exception& E) {
        // The window's error box: the core has heard of the line lost.
        Trace(std::string("box: ") + E.what());
    }
}

void TRun::DoMoment(const TMoment& M)
{
    if (M.Item == kLineReturn) {
        FLastMoment = FNow;
        FModel.RestoreLine(FNow, M.Mode == 1);
        Trace(std::string("the device is back, in its ") + (M.Mode == 1 ? "boot loader" : "application"));
        return;
    }
    if (M.Item == kDialogClose) {
        FLastUser = FNow;
        Trace("the dialog closes");
        FShell.DialogCloses();
        return;
    }
    const TItem& Item = FSchedule.Items[static_cast<size_t>(M.Item)];
    if (FHealed)
        return;  // the faults have stopped
    Trace("schedule: " + ToText(Item));
    switch (Item.Kind) {
    case TItemKind::Start:
    case TItemKind::BootSequence:
        UserKey(Item.Kind);
        break;
    case TItemKind::PortDialog:
        if (FShell.DialogUp())
            break;
        FLastUser = FNow;
        ++FResult.Stats.UserActions[2];
        AddMoment(FNow + std::max(1, Item.Param) * kMilli, kDialogClose);
        FShell.DialogOpens();
        break;
    case TItemKind::LineLoss:
        if (!FModel.Present())
            break;
        FLastMoment = FNow;
        ++FResult.Stats.Moments[0];
        FModel.LoseLine(FNow);
        AddMoment(FNow + std::max(1, Item.Param) * kMilli, kLineReturn, Item.Mode);
        // The open port goes with the line: the port shell finds it gone at
        // the next tick, or when an operation fails.
        if (PortUp()) {
            FPortDead = true;
            FModel.SetToolPortOpen(false);
            ++FRound;
        }
        break;
    case TItemKind::Reset:
        if (!FModel.Present())
            break;
        FLastMoment = FNow;
        ++FResult.Stats.Moments[1];
        FModel.Reset(FNow, Item.Mode == 1);
        break;
    default:
        break;
    }
}

}  // namespace

std::string FailureKey(int Promise, const std::string& What)
{
    const size_t Cut = std::min(What.find(','), What.find(" ("));
    return std::to_string(Promise) + ": " + What.substr(0, Cut);
}

TNanos QuietBound()
{
    // A command frame and the longest reply at 4800 baud.
    const TNanos CommandRoundTrip = (6 + 45) * sim::ByteNanos(sim::ModelCommandBaud);
    // One look for the device: the command's round trip, up to 4 s for an
    // application to answer, three Polls two ticks apart.
    const TNanos Look = CommandRoundTrip + 4 * kSecond + 3 * 2 * kTick;
    return kLongestBootStart + 3 * Look + 5 * kSecond;
}
const char* PromiseText(int Number)
{
    switch (Number) {
    case 1: return "\"System Programmed OK\" only when the device holds the whole image, accepted it and runs it";
    case 2: return "no Erase Flash or Program without a Poll answered on this line in this round; every frame at its mode's rate";
    case 3: return "every upgrade ends within its bound";
    case 4: return "once the faults stop, START leads to \"System Programmed OK\"";
    case 5: return "the line ends at the rate where the device listens";
    case 6: return "the stop reason is true of the line; blocks and Start Application only after status 0";
    case 7: return "at most one data-mode request outstanding at the device";
    case 8: return "the tool wakes for every deadline it sets";
    case 9: return "every response read whole reaches the core";
    default: return "?";
    }
}

std::vector<uint8_t> ScheduleImage(uint64_t ImageSeed)
{
    if (ImageSeed == 0)
        return CampaignImage();
    std::vector<uint8_t> I(static_cast<size_t>(image::ImageSize));
    TRng R(ImageSeed);
    for (size_t At = 0; At < I.size(); At += 8) {
        const uint64_t V = R.Next();
        for (size_t K = 0; K < 8 && At + K < I.size(); ++K)
            I[At + K] = static_cast<uint8_t>(V >> (8 * K));
    }
    // Half the images get a block whose checksum is a DLE, which goes out
    // doubled; a random image has one in about one of seven.
    if (R.Chance(50)) {
        const size_t Blocks = I.size() / sim::BlockDataSize;
        const size_t Block = static_cast<size_t>(R.Range(0, static_cast<int64_t>(Blocks) - 1));
        const size_t Fix = Block * sim::BlockDataSize + static_cast<size_t>(R.Range(0, sim::BlockDataSize - 1));
        const uint8_t Sum = ProgramBlockSum(I, Block);
        I[Fix] = static_cast<uint8_t>(I[Fix] + sim::Dle - Sum);
    }
    return I;
}

uint8_t ProgramBlockSum(const std::vector<uint8_t>& Image, size_t Block)
{
    // The Program block's content: its length, its type, the address (three
    // bytes, least significant first, and 0x00), the data.
    const uint32_t Address = sim::FlashBase + static_cast<uint32_t>(Block * sim::BlockDataSize);
    unsigned Sum = (sim::ProgramContentSize & 0xFF) + (sim::ProgramContentSize >> 8) + sim::ReqProgram +
                   (Address & 0xFF) + ((Address >> 8) & 0xFF) + ((Address >> 16) & 0xFF);
    for (size_t K = 0; K < sim::BlockDataSize; ++K)
        Sum += Image[Block * sim::BlockDataSize + K];
    return static_cast<uint8_t>(Sum);
}

const std::vector<uint8_t>& CampaignImage()
{
    static const std::vector<uint8_t> Image = [] {
        std::vector<uint8_t> I(static_cast<size_t>(image::ImageSize));
        TRng R(0xC0471);
        for (uint8_t& B : I)
            B = static_cast<uint8_t>(R.Next() >> 56);
        return I;
    }();
    return Image;
}

TRunResult RunSchedule(const TSchedule& Schedule, const TRunOptions& Options)
{
    TRun Run(Schedule, Options);
    return Run.Go();
}

}  // namespace campaign
