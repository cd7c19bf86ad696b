/*
 * Steps a device upgrade through its stages, one event at a time. Handle has Intake turn the event
 * into a cue, tries that cue's rows for the present stage in order, and takes the first whose
 * guard holds: Apply carries out the row's effect, then Enter changes the stage. Intake has by
 * then parsed the frame into FFrame and counted the tick, so the guards judge a state that already
 * includes the event. FData holds the counters of the present stage, and the guards read them
 * without checking their type, which Enter guarantees.
 */
#include "control/UpgradeCore.h"

#include <algorithm>
#include <stdexcept>

#include "control/CoreMove.h"
#include "image/WorkingImage.h"
#include "link/Deframer.h"
#include "link/Frames.h"

namespace control {

using namespace devlink;

namespace {

// A response frame: DLE STX, length, type, status, checksum, DLE ETX, with
// room for stuffing.
constexpr int32_t kResponseMaxSize = 12;

TDuration LineTime(int32_t Bytes, int Baud)
{
    // Ten bit times a byte: 12 bytes at 38400 baud take 120,000,000 / 38400 = 3125 microseconds.
    // The product is 64 bits wide because from 215 bytes on it would overflow 32 bits.
    return std::chrono::duration_cast<TDuration>(std::chrono::microseconds(int64_t{Bytes} * 10 * 1'000'000 / Baud));
}

bool Says(const std::string& Text, const char* Keyword)
{
    return Text.find(Keyword) != std::string::npos;
}

// The request a stage waits for the answer to; 0 for any (EraseDue waits for
// every pending one).
uint8_t AwaitedRequest(TStage Stage)
{
    // The default also takes in stages that wait for no response; the value matters only to the
    // guards on a response.
    switch (Stage) {
    case TStage::EraseSent: return ReqEraseFlash;
    case TStage::Programming: return ReqProgram;
    case TStage::StartSent: return ReqStartApplication;
    case TStage::EraseDue: return 0;
    default: return ReqPoll;
    }
}

bool InDataMode(TStage Stage)
{
    // Confirming is absent although it follows StartSent: it asks the application, which answers
    // at 4800.
    switch (Stage) {
    case TStage::Polling:
    case TStage::SearchPolling:
    case TStage::EraseDue:
    case TStage::EraseSent:
    case TStage::Programming:
    case TStage::StartSent:
    case TStage::ConfirmPolling: return true;
    default: return false;
    }
}

// Whether Data is what Stage counts with.
bool Fits(TStage Stage, const TStageData& Data)
{
    // Polling and SearchPolling share a type, as do Confirming and ConfirmPolling, so a move
    // between the two of a pair may carry its counters over.
    switch (Stage) {
    case TStage::BootSent: return std::holds_alternative<TBootData>(Data);
    case TStage::Polling:
    case TStage::SearchPolling: return std::holds_alternative<TPollData>(Data);
    case TStage::EraseDue: return std::holds_alternative<TEraseDueData>(Data);
    case TStage::Confirming:
    case TStage::ConfirmPolling: return std::holds_alternative<TConfirmData>(Data);
    case TStage::LineDown: return std::holds_alternative<TLineDownData>(Data);
    default: return std::holds_alternative<std::monostate>(Data);
    }
}

}  // namespace

const char* StageName(TStage Stage)
{
    switch (Stage) {
    case TStage::Idle: return "Idle";
    case TStage::BootSent: return "BootSent";
    case TStage::UpgradeDue: return "UpgradeDue";
    case TStage::UpgradeSent: return "UpgradeSent";
    case TStage::Polling: return "Polling";
    case TStage::SearchPolling: return "SearchPolling";
    case TStage::EraseDue: return "EraseDue";
    case TStage::EraseSent: return "EraseSent";
    case TStage::Programming: return "Programming";
    case TStage::StartSent: return "StartSent";
    case TStage::Confirming: return "Confirming";
    case TStage::ConfirmPolling: return "ConfirmPolling";
    case TStage::LineDown: return "LineDown";
    case TStage::Stopped: return "Stopped";
    }
    // Reached only by a value outside the enumeration; without a default label, the compiler can
    // warn when a new stage has no name.
    return "?";
}

bool UpgradeRunning(TStage Stage)
{
    // LineDown counts as running: the upgrade is waiting for its line.
    return Stage != TStage::Idle && Stage != TStage::Stopped;
}

const char* DeviceStateText(TDeviceState State)
{
    switch (State) {
    case TDeviceState::Unknown: return "not known";
    case TDeviceState::Application: return "in its application";
    case TDeviceState::BootLoader: return "in its boot loader, nothing erased";
    case TDeviceState::BootLoaderErased: return "in its boot loader, its flash may be erased";
    }
    return "?";
}

TDuration AnswerBound(uint8_t RequestType)
{
    // The time on the line for the longest request of the type and its response, plus what the
    // device is allowed for the work itself. A type not named here is bounded like a Poll, with 1
    // s of allowance.
    switch (RequestType) {
    case ReqEraseFlash: return LineTime(ShortRequestMaxSize + kResponseMaxSize, 38400) + kEraseAllowance;
    case ReqProgram: return LineTime(ProgramBlockMaxSize + kResponseMaxSize, 38400) + kProgramAllowance;
    case ReqStartApplication:
        return LineTime(ShortRequestMaxSize + kResponseMaxSize, 38400) + kStartAppAllowance;
    default: return LineTime(ShortRequestMaxSize + kResponseMaxSize, 38400) + kConfirmPollWait;
    }
}

TUpgradeCore::TUpgradeCore(TUpgradeState& State) : S(State)
{
    FView.BlocksTotal = image::ImageSize / BlockDataSize;
}

TActions TUpgradeCore::Handle(const TEvent& E)
{
    TMove M;
    if (const std::optional<TCue> Cue = Intake(E)) {
        // Order within a cell matters, since the first row that holds ends the search. When none
        // holds the stage stays, but what Intake recorded is kept and still reaches the view.
        for (const TMoveRow& Row : MoveCell(FStage, *Cue)) {
            if (!Holds(Row.Guard, E))
                continue;
            FLastMove = &Row;
            ++FMoves;
            // The effect runs before Enter, so it still sees the old stage and its counters, and
            // it must leave in FData the counters the next stage needs.
            Apply(Row.Effect, M, E);
            Enter(Row.Next);
            break;
        }
    }
    UpdateView();
    if (M.Box)
        M.Actions.push_back(std::move(*M.Box));
    // The move is spelled out because a member of a local object would otherwise be copied on
    // return.
    return std::move(M.Actions);
}

std::optional<TCue> TUpgradeCore::Intake(const TEvent& E)
{
    switch (E.Kind) {
    case TEventKind::Start:
    case TEventKind::BootSequence: return TCue::StartOrF8;
    case TEventKind::SendProgram: return TCue::SendProgram;
    case TEventKind::SwitchStatus: return TCue::SwitchStatus;
    case TEventKind::PortDialog:
    case TEventKind::LineLost:
        // No answer can come on a line that is gone.
        S.Pending.Clear();
        return E.Kind == TEventKind::PortDialog ? TCue::PortDialog : TCue::LineLost;
    case TEventKind::Tick: CountTick(); return TCue::Tick;
    case TEventKind::Deadline:
        // A deadline event that comes when none is set, or before the one now set, such as a
        // wake-up for a deadline since replaced by a later one, gives no cue.
        if (!FDeadline || E.Time < *FDeadline)
            return std::nullopt;
        // Cleared before the move runs, so that a deadline fires once and the move's effect can
        // set a new one.
        FDeadline.reset();
        return TCue::Deadline;
    case TEventKind::Frame:
        // The mode alone decides how a frame is read. A bad frame still gives its cue, with FFrame
        // cleared, so guards such as NotItsAnswer can act on it.
        if (S.ProgrammerStatus == 1) {
            TakeResponse();
            return TCue::Response;
        }
        TakeReply();
        return TCue::Reply;
    case TEventKind::LineBack: return TCue::LineBack;
    }
    return std::nullopt;
}

// A reply, even one garbled on the line, shows that the application listens
// at 4800. A good one is copied over ReplyText and searched for keywords.
void TUpgradeCore::TakeReply()
{
    FFrame = {};
    ++FReplyFrames;
    FHeard = THeard::Application;
    if (!ReplyOk(S) || S.RxFrameLen <= 4 || S.RxFrame[4] != TextReplyCode)
        return;
    const int32_t TextLength = std::min(S.RxFrameLen - ReplyTextIndex, ReplyTextLength);
    const auto* Text = reinterpret_cast<const char*>(S.RxFrame + ReplyTextIndex);
    // TextLength can be zero or less for a short frame. The buffer is then left alone, and the
    // assign below clamps the length to 0, since a negative one cast to size_t would become a huge
    // count.
    if (TextLength > 0)
        S.ReplyText.replace(0, static_cast<size_t>(TextLength), Text, static_cast<size_t>(TextLength));
    FView.LastReply.assign(Text, static_cast<size_t>(std::max(TextLength, 0)));
    ++FView.Replies;
    FView.Device = TDeviceState::Application;
    FFrame.Good = true;
    // The three flags exclude each other, offline before ready before status reply, so a buffer
    // holding several keywords counts as the first of these.
    FFrame.Offline = Says(S.ReplyText, "GOING OFFLINE");
    FFrame.Ready = !FFrame.Offline && Says(S.ReplyText, "READY TO UPGRADE");
    FFrame.StatusReply = !FFrame.Offline && !FFrame.Ready &&
                         (Says(S.ReplyText, "NUM_PAIRED_DEV_RESP") || Says(S.ReplyText, "BT_STATUS_RESP"));
    if (FFrame.Offline)
        FHeard = THeard::GoingOffline;
    // The keywords above are read in the reply buffer, over what earlier
    // replies left; whether this reply is a protocol step or the device's
    // own word is read in its own text.
    const std::string& Own = FView.LastReply;
    FFrame.ProtocolText = Says(Own, "READY TO UPGRADE") || Says(Own, "GOING OFFLINE") ||
                          Says(Own, "NUM_PAIRED_DEV_RESP") || Says(Own, "BT_STATUS_RESP");
}

// Whatever it answers, a good response shows a boot loader on the line at
// 38400. It is matched to the oldest pending request; one abandoned by a new
// START moves nothing.
void TUpgradeCore::TakeResponse()
{
    FFrame = {};
    if (!ResponseOk(S))
        return;
    // Set before the match, so even a response that answers no pending request shows which program
    // the device is running.
    FHeard = THeard::BootLoader;
    const std::optional<TPendingRequest> Answered = S.Pending.Match(S.RxFrameStart);
    if (!Answered || Answered->Abandoned)
        return;
    FFrame.Good = true;
    FFrame.Type = Answered->Type;
    FFrame.Status = S.RxFrame[ResponseStatusIndex];
    // Only these two states are raised to BootLoader; a device marked BootLoaderErased must not go
    // back to "nothing erased" because it answered another request.
    if (FView.Device == TDeviceState::Unknown || FView.Device == TDeviceState::Application)
        FView.Device = TDeviceState::BootLoader;
}

// The tick counts for the waits of the stage under way; PaceCount paces the
// upgrade command's resends and the Polls.
void TUpgradeCore::CountTick()
{
    // get_if yields null when the stage keeps other counters. The Polls set aside in EraseDue sit
    // inside TEraseDueData, so their ticks stand still meanwhile.
    if (auto* Boot = std::get_if<TBootData>(&FData))
        Boot->Wait.Tick();
    if (auto* Polls = std::get_if<TPollData>(&FData))
        Polls->Wait.Tick();
    if (FStage == TStage::UpgradeSent || FStage == TStage::Polling || FStage == TStage::SearchPolling)
        ++S.PaceCount;
}

bool TUpgradeCore::Holds(TGuard Guard, const TEvent& E) const
{
    // Each std::get below throws if the stage holds other counters, so such a guard belongs only
    // in rows of stages whose data Fits pairs with that type.
    switch (Guard) {
    case TGuard::Always: return true;
    case TGuard::CannotHappen: return false;
    case TGuard::BootLoaderHeardLast:
        return FHeard == THeard::BootLoader && (InDataMode(FStage) || S.ProgrammerStatus == 1);
    case TGuard::InCommandMode: return S.ProgrammerStatus == 0;
    // The present tick is already counted. With ticks 1, 2, 3 and 4 s after the wait began, the
    // third still holds, as 3 s is short of 3.5 s, and the fourth ends the wait.
    case TGuard::ReplyWaitRunning: return !std::get<TBootData>(FData).Wait.Over(kBootReplyWait, E.Time);
    case TGuard::NothingHeardSinceBoot: return FReplyFrames == std::get<TBootData>(FData).RepliesAtSend;
    case TGuard::NothingHeardSinceLookFromPolls:
        return FSearch.LookedFromPatientPolls && FReplyFrames == std::get<TBootData>(FData).RepliesAtSend;
    case TGuard::RoundsLeft: return FSearch.BootCommands < kSearchRounds;
    case TGuard::DelayLeft: return S.UpgradeDelay > 0;
    case TGuard::NotSecondTick: return S.PaceCount < 2;
    case TGuard::ResendsLeft: return S.ResendCount < 2;
    case TGuard::RoundPollsDue: {
        const TPollData& P = std::get<TPollData>(FData);
        // Polls stay due until 3 have been sent and 3 s have passed: with the third sent and 2.5 s
        // gone, another is still due.
        return P.Sent < kSearchPolls || !P.Wait.Over(kSearchPollWait, E.Time);
    }
    case TGuard::PatientPollsDue: return !std::get<TPollData>(FData).Wait.Over(kPatientPollWait, E.Time);
    case TGuard::FwIdsLeft: return std::get<TConfirmData>(FData).Sends < kFwIdSends;
    case TGuard::NoAnswerYetPollsLeft: {
        const TConfirmData& C = std::get<TConfirmData>(FData);
        return C.Answers == 0 && C.Sends < kConfirmPolls;
    }
    // Turn includes the current one, so with three rounds this holds in turns 1 and 2 and fails in
    // turn 3.
    case TGuard::TurnsLeft: return std::get<TConfirmData>(FData).Turn < kConfirmRounds;
    case TGuard::FromPatientPolls: return std::get<TEraseDueData>(FData).From == TStage::Polling;
    case TGuard::LostWhileConfirming: {
        const TStage Before = std::get<TLineDownData>(FData).Before;
        return Before == TStage::StartSent || Before == TStage::Confirming || Before == TStage::ConfirmPolling;
    }
    case TGuard::LostWhilePolling: return std::get<TLineDownData>(FData).Before == TStage::Polling;
    case TGuard::LostInDataMode: return InDataMode(std::get<TLineDownData>(FData).Before);
    default: return HoldsForFrame(Guard);
    }
}

// The guards on the frame under way.
bool TUpgradeCore::HoldsForFrame(TGuard Guard) const
{
    // A late Poll answer arriving in EraseSent is good but not its answer, so it cannot pass for
    // the erase's.
    const bool Its = FFrame.Good && (AwaitedRequest(FStage) == 0 || FFrame.Type == AwaitedRequest(FStage));
    switch (Guard) {
    case TGuard::GoodTextReply: return FFrame.Good;
    case TGuard::SaysGoingOffline: return FFrame.Offline;
    case TGuard::SaysReadyToUpgrade: return FFrame.Ready;
    case TGuard::SaysStatusReply: return FFrame.StatusReply;
    case TGuard::NotItsAnswer: return !Its;
    case TGuard::NothingElsePending: return S.Pending.Size() == 0;
    case TGuard::Status0: return FFrame.Status == StatusOk;
    // Whenever this holds, Status0 holds too, so a cell that uses both must list this one first.
    case TGuard::Status0BlocksLeft: return FFrame.Status == StatusOk && S.ImagePos < image::ImageSize;
    case TGuard::Status1: return FFrame.Status == StatusFail;
    case TGuard::Status253: return FFrame.Status == StatusCmdError;
    case TGuard::FirstAnswerOfTurn: return std::get<TConfirmData>(FData).Answers == 0;
    case TGuard::SaysProtocolText: return FFrame.ProtocolText;
    case TGuard::AgreesWithFwIdAnswer: {
        const std::optional<std::string>& Before = std::get<TConfirmData>(FData).FwIdAnswer;
        // TakeReply has already put this reply's text in LastReply. Good is needed as well,
        // because a garbled reply leaves the previous text there, which would agree with itself.
        return FFrame.Good && Before && *Before == FView.LastReply;
    }
    case TGuard::FwIdAnswerFwIdsLeft: return FFrame.Good && std::get<TConfirmData>(FData).Sends < kFwIdSends;
    default: return false;
    }
}

void TUpgradeCore::Enter(TStage Stage)
{
    FStage = Stage;
    // Counters of another type are dropped, but those that fit are kept, so starting a new round
    // in the same type is up to the effect.
    if (!Fits(Stage, FData))
        FData = std::monostate{};
    // Still unfit means the stage needs counters and the effect set none; throwing here stops a
    // later guard from failing in std::get, far from the cause.
    if (!Fits(Stage, FData))
        throw std::logic_error(std::string("the move into ") + StageName(Stage) + " left its counters unset");
}

void TUpgradeCore::UpdateView()
{
    FView.Stage = FStage;
    // The version rises only when something in the view changed, so a reader can compare numbers
    // to learn whether to redraw.
    if (FView != FToldView) {
        FToldView = FView;
        ++FViewVersion;
    }
}

}  // namespace control
