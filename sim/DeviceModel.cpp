/*
 * Plays a device on a serial line in simulated time, with an application mode, a boot loader mode
 * and faults that can be set to strike its answers. Bytes from ToolWrite queue in one line
 * direction; RunUntil takes them together with timers and echoes in time order and feeds the
 * parser of the current mode. A whole frame becomes one pending answer, whose effect on the flash
 * and whose frame both come about when its think time ends. Frames go out through the other
 * direction, tagged with their index in FSent, and ReadAtTool hands them over. FIncarnation goes
 * up at a restart or a lost line.
 */
#include "DeviceModel.h"

#include <algorithm>

namespace sim {
namespace {

const char* const kReadyText = "READY TO UPGRADE";
const char* const kOfflineText = "GOING OFFLINE";
const char* const kOldFwText = "FW 2.06";
const char* const kNewFwText = "FW 2.07";
// Unsolicited replies an application may send at any time.
const char* const kStrayTexts[] = {"BT_STATUS_RESP", "NUM_PAIRED_DEV_RESP", kReadyText};
// What an application says on its own: status frames and stray replies.
const char* const kChatterTexts[] = {"NUM_PAIRED_DEV_RESP", "BT_STATUS_RESP", "HFP CONNECTED", "LINK LOSS"};
// Line noise: bytes that mean something to a de-framer weigh most.
const uint8_t kNoiseBytes[] = {0x10, 0x10, 0x02, 0x03, 0x55, 0x00, 0xFF, 0x5D};

// What a request does once it is answered.
enum TEffect : int { EffNone, EffErase, EffStore, EffAccept };

// Returns 0 for a device that is starting or absent. RunUntil takes 0 as deaf and Send takes it as
// mute, so a new mode that talks needs its own case here.
int BaudOf(TModelMode Mode)
{
    switch (Mode) {
    case TModelMode::Application: return ModelCommandBaud;
    case TModelMode::BootLoader: return ModelDataBaud;
    default: return 0;
    }
}

}  // namespace

const char* ModelModeName(TModelMode Mode)
{
    switch (Mode) {
    case TModelMode::Application: return "application";
    case TModelMode::BootLoader: return "boot loader";
    case TModelMode::Starting: return "starting";
    case TModelMode::Absent: return "absent";
    }
    return "?";
}

const char* AnswerFaultName(TAnswerFault::TKind Kind)
{
    switch (Kind) {
    case TAnswerFault::Lose: return "Lose";
    case TAnswerFault::Garble: return "Garble";
    case TAnswerFault::Duplicate: return "Duplicate";
    case TAnswerFault::Delay: return "Delay";
    case TAnswerFault::Status: return "Status";
    case TAnswerFault::Stray: return "Stray";
    case TAnswerFault::Echo: return "Echo";
    case TAnswerFault::Noise: return "Noise";
    default: return "?";
    }
}

// FFlash takes its size from FImage, so FImage has to be declared first in the class. XOR with
// 0xA5 can never give back the same byte: 0x00 becomes 0xA5 and 0xA5 becomes 0x00.
TDeviceModel::TDeviceModel(std::vector<uint8_t> NewImage, const TModelTraits& Traits)
    : FImage(std::move(NewImage)), FFlash(FImage.size()), FTraits(Traits)
{
    // The firmware before the upgrade: differs from the new image everywhere.
    for (size_t I = 0; I < FImage.size(); ++I)
        FFlash[I] = static_cast<uint8_t>(FImage[I] ^ 0xA5);
    // FlashErasedAtStart counts only together with StartsInBootLoader; a device that starts in its
    // application keeps the old firmware.
    if (Traits.StartsInBootLoader) {
        FMode = TModelMode::BootLoader;
        if (Traits.FlashErasedAtStart) {
            std::fill(FFlash.begin(), FFlash.end(), uint8_t{0xFF});
            FFlashValid = false;
        }
    }
}

// Restarts the random sequence from the given seed. The first status frame is timed from 0, not
// from a current time, and is set only if no chatter timer is already waiting.
void TDeviceModel::SetChatter(const TModelChatter& Chatter)
{
    FChatter = Chatter;
    FChatterState = Chatter.Seed;
    if (FMode == TModelMode::Application)
        ScheduleChatter(0, 2 * FChatter.Every);
}

// Advances FChatterState at each call, so the chatter depends on the seed and on the order of the
// calls: one more draw anywhere shifts all that follow.
uint64_t TDeviceModel::ChatterRandom()
{
    // splitmix64
    uint64_t Z = (FChatterState += 0x9E3779B97F4A7C15ull);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
}

// Keeps at most one chatter timer, guarded by FChatterDue. The time is drawn from 0 up to but not
// including Within; callers pass twice the interval, so an Every of 100 ms gives gaps below 200 ms
// that average about 100 ms. A Within of zero must stop here, as it is the divisor below.
void TDeviceModel::ScheduleChatter(TNanos Now, TNanos Within)
{
    if (FChatter.Every <= 0 || FChatterDue || Within <= 0)
        return;
    FChatterDue = true;
    AddTimer(Now + static_cast<TNanos>(ChatterRandom() % static_cast<uint64_t>(Within)), TTimerKind::Chatter);
}

void TDeviceModel::Chatter(TNanos Now)
{
    // Cleared before the mode is checked, or ScheduleChatter would refuse to set a timer after the
    // next start.
    FChatterDue = false;
    if (FMode != TModelMode::Application)
        return;  // a restart into the application sets the next
    TSentFrame Info;
    Info.Kind = TSentFrame::Chatter;
    Info.Reply = true;
    Info.At = Now;
    Info.Incarnation = FIncarnation;
    Info.IncarnationAfter = FIncarnation;
    Info.ModeAfter = FMode;
    ++FCounters.ChatterSent;
    // The 4 is the number of entries in kChatterTexts and has to change with it.
    Send(Now, BuildReply(kChatterTexts[ChatterRandom() % 4]), Info);
    ScheduleChatter(Now, 2 * FChatter.Every);
}

// Param carries two things: SendAnswer uses Param % 4096 as the delay in milliseconds, and the
// rest picks the bytes here. With 5000 the noise comes 904 ms after the answer and the hash starts
// from 5000 / 4096 + 1 = 2, which gives three bytes. Params from 0 to 4095 thus send the same
// bytes at different times.
void TDeviceModel::SendNoise(TNanos Now, uint32_t Param)
{
    if (FMode == TModelMode::Absent)
        return;
    uint32_t H = (Param / 4096 + 1) * 2654435761u;
    TBytes Bytes(1 + H % 4);
    for (size_t I = 0; I < Bytes.size(); ++I) {
        H = H * 1103515245u + 12345u;
        // About a third of the bytes are arbitrary; the others come from the table of eight.
        Bytes[I] = (H >> 16) % 3 == 0 ? static_cast<uint8_t>(H >> 24) : kNoiseBytes[(H >> 16) % 8];
        // Never a whole start pair: that is a frame's beginning, not noise
        // a reader can be asked to see through.
        if (I > 0 && Bytes[I - 1] == Dle && Bytes[I] == ResponseStart)
            Bytes[I] = 0x03;
    }
    TSentFrame Info;
    Info.Kind = TSentFrame::Noise;
    Info.Garbled = true;
    Info.At = Now;
    Info.Incarnation = FIncarnation;
    Info.IncarnationAfter = 0;  // says nothing of the device
    const uint32_t Tag = static_cast<uint32_t>(FSent.size());
    FSent.push_back(Info);
    FSent.back().FirstByteAt = FToTool.FreeAt(Now) + ByteNanos(FToolBaud);
    // Written at the tool's own rate, so noise does not depend on the device's mode and can also
    // come while it is starting. It bypasses Send, which would drop it then.
    FToTool.Write(Now, Bytes.data(), Bytes.size(), FToolBaud, Tag);
    FWrote = true;
    FLastFaultAt = std::max(FLastFaultAt, Now);
}

// Gives an empty frame for a tag that was not kept: Send stores only frames marked as replies, so
// boot loader responses and noise are not found here.
const TBytes& TDeviceModel::SentReply(uint32_t Tag) const
{
    static const TBytes None;
    const auto It = FSentReplies.find(Tag);
    return It == FSentReplies.end() ? None : It->second;
}

// Stops faults for answers still to be formed, NeverAnswers included. Those already attached to
// the pending answer, and copies, echoes and noise already queued, still play out.
void TDeviceModel::Heal()
{
    FHealed = true;
    FAnswerFaults.clear();
}

int TDeviceModel::Baud() const
{
    return BaudOf(Target());
}

bool TDeviceModel::Quiet() const
{
    // The chatter's own timer does not count: a chattering application is
    // at rest between two status frames.
    const bool OnlyChatter = FTimers.size() == 1 && FTimers[0].Kind == TTimerKind::Chatter;
    // An absent device can be quiet, since nothing happens to it until RestoreLine; a starting one
    // is not, as it is about to change mode.
    return FToDevice.Empty() && FToTool.Empty() && (FTimers.empty() || OnlyChatter) && FEchoes.empty() && !FBusy &&
           FMode != TModelMode::Starting;
}

void TDeviceModel::ToolWrite(TNanos Now, const uint8_t* Bytes, size_t Count, int Baud)
{
    // Bytes written to an absent device are dropped, not held until the line is back.
    if (FMode == TModelMode::Absent)
        return;
    FToDevice.Write(Now, Bytes, Count, Baud, 0);
}

// Looks at the same three sources as RunUntil and has to stay in step with it. Bytes on their way
// to the tool are not among them; a caller has to ask for those separately.
TNanos TDeviceModel::NextEvent() const
{
    TNanos Next = FToDevice.NextArrival();
    for (const TTimer& T : FTimers)
        Next = std::min(Next, T.At);
    for (const TEcho& E : FEchoes)
        Next = std::min(Next, E.At);
    return Next;
}

void TDeviceModel::AddTimer(TNanos At, TTimerKind Kind, uint32_t Arg)
{
    FTimers.push_back({At, Kind, Arg});
}

// Handles everything due up to and including T, earliest first. At the same instant timers go
// before echoes and echoes before bytes: with all three due at 5 ms, the timer runs, then the echo
// is sent, then the byte is read. With StopAtWrite it returns after the first event that sent
// something and leaves later ones queued, even if they are due by T.
void TDeviceModel::RunUntil(TNanos T, bool StopAtWrite)
{
    FWrote = false;
    for (;;) {
        if (StopAtWrite && FWrote)
            return;
        const TNanos Arrival = FToDevice.NextArrival();
        // The list's size stands for no timer. The strict comparison lets the timer added first
        // win among equal times, which keeps events in the order they were set.
        size_t First = FTimers.size();
        for (size_t I = 0; I < FTimers.size(); ++I)
            if (First == FTimers.size() || FTimers[I].At < FTimers[First].At)
                First = I;
        const TNanos TimerAt = First < FTimers.size() ? FTimers[First].At : kNever;
        size_t FirstEcho = FEchoes.size();
        for (size_t I = 0; I < FEchoes.size(); ++I)
            if (FirstEcho == FEchoes.size() || FEchoes[I].At < FEchoes[FirstEcho].At)
                FirstEcho = I;
        const TNanos EchoAt = FirstEcho < FEchoes.size() ? FEchoes[FirstEcho].At : kNever;
        if (std::min({Arrival, TimerAt, EchoAt}) > T)
            return;
        if (EchoAt < TimerAt && EchoAt <= Arrival) {
            TEcho E = std::move(FEchoes[FirstEcho]);
            FEchoes.erase(FEchoes.begin() + static_cast<std::ptrdiff_t>(FirstEcho));
            if (FMode != TModelMode::Absent) {
                TSentFrame Info;
                Info.Kind = TSentFrame::Echo;
                Info.Reply = true;
                Info.Garbled = true;
                Info.At = E.At;
                Info.Incarnation = FIncarnation;
                Info.IncarnationAfter = 0;  // it says nothing of where the device is
                // The rate is given outright, so an echo goes out at the command rate from the
                // boot loader too, and during a restart, when the mode has no rate and Send would
                // drop the frame.
                Send(E.At, std::move(E.Frame), Info, ModelCommandBaud);
            }
            continue;
        }
        if (TimerAt <= Arrival) {
            // Copied and erased before it is handled, because the handlers add timers and
            // BeginRestart clears the whole list.
            const TTimer Timer = FTimers[First];
            FTimers.erase(FTimers.begin() + static_cast<std::ptrdiff_t>(First));
            switch (Timer.Kind) {
            case TTimerKind::Answer: SendAnswer(Timer.At); break;
            case TTimerKind::RestartBegin: BeginRestart(Timer.At, FStartingAs); break;
            case TTimerKind::RestartDone: FinishRestart(Timer.At); break;
            case TTimerKind::Chatter: Chatter(Timer.At); break;
            case TTimerKind::Noise: SendNoise(Timer.At, Timer.Arg); break;
            case TTimerKind::Copy:
                // Arg is an index into FCopies. A sent copy is moved from but its entry stays, so
                // the indices held by other timers remain right; ClearDevice empties both lists
                // together.
                if (Timer.Arg < FCopies.size()) {
                    TCopy C = std::move(FCopies[Timer.Arg]);
                    C.Info.At = Timer.At;
                    // A copy of a frame that announced a restart that never
                    // came ("GOING OFFLINE" from an application that stays)
                    // tells the same untruth: it says nothing of where the
                    // device is either.
                    const bool Untrue = C.Info.Kind == TSentFrame::Copy && C.Info.IncarnationAfter == 0;
                    C.Info.Incarnation = FIncarnation;
                    if (!Untrue) {
                        C.Info.IncarnationAfter = FIncarnation;
                        C.Info.ModeAfter = FMode;
                    }
                    if (C.Info.Kind == TSentFrame::Stray) {
                        // A stray frame speaks the mode the device is in now.
                        C.Info.Reply = FMode == TModelMode::Application;
                        // For a stray frame Answers holds the low byte of the fault's parameter,
                        // not a request. A parameter of 260 becomes 4, and 4 % 3 = 1 picks the
                        // second text. It is set to 0 afterwards, so the frame is not taken for an
                        // answer.
                        C.Frame = C.Info.Reply ? BuildReply(kStrayTexts[C.Info.Answers % 3]) : BuildResponse(StatusOk);
                        C.Info.Answers = 0;
                        C.Info.RequestAt = 0;
                        C.Info.Garbled = false;
                        C.Info.Status = StatusOk;
                    }
                    Send(Timer.At, std::move(C.Frame), C.Info);
                }
                break;
            }
            continue;
        }
        const TLineDirection::TByte B = FToDevice.Pop();
        const int Listen = BaudOf(FMode);
        // The byte has already been popped, so a device that is starting or absent loses it for
        // good and the loop moves on.
        if (Listen == 0) {
            ++FCounters.DeafBytes;
            continue;
        }
        uint8_t Value;
        // At a wrong rate a byte may come out changed or not at all; GarbageBytes counts only
        // those that still yield a value.
        if (!FDeviceGarbler.Read(B.Value, B.Baud, Listen, Value))
            continue;
        if (B.Baud != Listen)
            ++FCounters.GarbageBytes;
        OnByte(Arrival, Value);
    }
}

void TDeviceModel::OnByte(TNanos Now, uint8_t Byte)
{
    // A thinking device does not parse: the bytes wait in order until SendAnswer feeds them back
    // through here. This keeps to one pending answer, as FPending has room for no more.
    if (FBusy) {
        FWaiting.push_back(Byte);
        return;
    }
    if (FMode == TModelMode::Application) {
        const TCommandParser::TResult Frame = FCommandParser.Feed(Byte);
        if (Frame.Complete)
            OnCommand(Now, Frame);
    } else if (FMode == TModelMode::BootLoader) {
        const TRequestParser::TResult Frame = FRequestParser.Feed(Byte);
        if (Frame.Complete)
            OnRequest(Now, Frame);
    }
}

void TDeviceModel::OnCommand(TNanos Now, const TCommandParser::TResult& Frame)
{
    if (!Frame.ChecksumGood) {
        ++FCounters.BadFrames;
        return;
    }
    ++FCounters.Commands[Frame.Code];
    TPendingAnswer A;
    A.Info.Reply = true;
    A.Info.Answers = Frame.Code;
    switch (Frame.Code) {
    case CmdStartBoot:
        A.Frame = BuildReply(kReadyText);
        break;
    case CmdUpgrade: {
        // 0 restarts into the boot loader as announced. 1 announces it and stays, and the frame's
        // record is marked as untrue. 2 gives no answer. 3 restarts, but the first request sends
        // it back to the application. 4 announces it and stays, with the record naming the mode it
        // is really in and OfflineButStays set.
        const int Offline = Traits().NeverOffline;
        if (Offline == 2)
            return;
        A.Frame = BuildReply(kOfflineText);
        A.Restart = Offline == 0 || Offline == 3;
        A.RestartAs = TModelMode::BootLoader;
        A.BackWhenPolled = Offline == 3;
        A.Untrue = Offline == 1;
        A.Info.OfflineButStays = Offline == 4;
        break;
    }
    case CmdFwId:
        A.Frame = BuildReply(RunsNewImage() ? kNewFwText : kOldFwText);
        break;
    default:
        // An unknown command gets no answer and so uses up no answer number, which leaves the
        // numbering of the faults as it was.
        return;
    }
    Answer(Now, Traits().ReplyTime, std::move(A));
}

void TDeviceModel::OnRequest(TNanos Now, const TRequestParser::TResult& Frame)
{
    // Any complete request frame sets this off, even a damaged one, as it comes before the checks.
    if (FBackPending) {
        // Polled, it goes back to its application, unanswered.
        FBackPending = false;
        const uint32_t From = FIncarnation;
        BeginRestart(Now, TModelMode::Application);
        // BeginRestart falls back to the boot loader when the application cannot run; that is not
        // counted as a return.
        if (FStartingAs == TModelMode::Application) {
            FBackFrom = From;
            FBackTo = FIncarnation;
            ++FCounters.BackToApplication;
        }
        return;
    }
    if (FFromWaiting)
        ++FCounters.RequestsWhileBusy;
    const TRequest Request = DecodeRequest(Frame.Content);
    const bool Whole = !Frame.Overflow && Frame.StuffingGood && Request.LengthGood && Request.ChecksumGood;
    TPendingAnswer A;
    A.Info.Answers = Request.Type;
    // For a request taken from the waiting bytes, Now is when the previous answer went out, not
    // when the request arrived, so no time is recorded.
    if (!FFromWaiting)
        A.Info.RequestAt = Now;
    uint8_t Status = StatusOk;
    TNanos Think = Traits().PollTime;
    if (!Whole) {
        ++FCounters.BadFrames;
        // A damaged Program block is refused; anything else damaged is not
        // a request.
        if (Frame.Overflow || Request.Type != ReqProgram || Frame.Content.size() < ShortContentSize)
            return;
        Status = StatusFail;
        Think = Traits().ProgramTime;
    } else {
        ++FCounters.Requests[Request.Type];
        switch (Request.Type) {
        case ReqPoll:
            break;
        case ReqEraseFlash:
            A.Effect = EffErase;
            Think = Traits().EraseTime;
            break;
        case ReqProgram:
            Think = Traits().ProgramTime;
            // Blocks are taken strictly in order after an erase. With blocks 0 and 1 stored, only
            // FlashBase + 2 * BlockDataSize is accepted; block 1 sent again, say because its
            // answer was lost, is refused.
            if (Request.Data && FErased && FNextBlock < FlashBlocks &&
                Request.Address == FlashBase + FNextBlock * BlockDataSize) {
                A.Effect = EffStore;
                A.Block = FNextBlock;
                // Held aside until SendAnswer stores it, so a restart or a Status fault before
                // then leaves the flash untouched.
                std::copy(Request.Data, Request.Data + BlockDataSize, FWaitingBlock.begin());
            } else {
                Status = StatusFail;
            }
            break;
        case ReqStartApplication: {
            Think = Traits().CheckTime;
            // The check: every block written in order since the erase, and
            // the flash equal to the image (the image's own CRC on a device).
            const bool Good = FErased && FNextBlock == FlashBlocks && FFlash == FImage;
            if (Good) {
                A.Effect = EffAccept;
                A.Restart = true;
                A.RestartAs = TModelMode::Application;
            } else {
                Status = StatusFail;
            }
            break;
        }
        case ReqFwId:
            break;
        default:
            Status = StatusCmdError;
            break;
        }
    }
    A.Info.Status = Status;
    A.Frame = BuildResponseTo(Request.Type, Status);
    Answer(Now, Think, std::move(A));
}

// Numbers the answers of both modes in one sequence, and faults are looked up by that number.
// Delay and Status act here, since they change the think time or what the request does; the rest
// travel with the answer to SendAnswer. Several delays add up: 100 and 50 make the answer 150 ms
// later.
void TDeviceModel::Answer(TNanos Now, TNanos Think, TPendingAnswer A)
{
    const uint32_t Ordinal = FAnswerCount++;
    A.Info.Kind = TSentFrame::Answer;
    A.Faults.clear();
    if (!FHealed) {
        const auto Range = FAnswerFaults.equal_range(Ordinal);
        for (auto It = Range.first; It != Range.second; ++It) {
            const TAnswerFault& F = It->second;
            ++FCounters.FaultsApplied[F.Kind];
            FLastFaultAt = Now;
            if (F.Kind == TAnswerFault::Delay) {
                Think += std::max(0, F.Param) * kMilli;
            } else if (F.Kind == TAnswerFault::Status) {
                // Application replies carry no status, so the fault is counted but changes
                // nothing.
                if (A.Info.Reply)
                    continue;
                // Turning a refusal into StatusOk changes only the frame: a refused request has no
                // effect set, so its block is still not stored.
                A.Info.Status = static_cast<uint8_t>(F.Param);
                A.Frame = BuildResponseTo(A.Info.Answers, A.Info.Status);
                if (A.Info.Status != StatusOk) {
                    // Refused: the request does nothing.
                    A.Effect = EffNone;
                    A.Restart = false;
                }
            } else {
                A.Faults.push_back(F);
            }
        }
        if (FTraits.NeverAnswers)
            A.Faults.push_back({TAnswerFault::Lose, 0});
    }
    FBusy = true;
    FPending = std::move(A);
    AddTimer(Now + Think, TTimerKind::Answer);
}

// Applies the effect first and then sends, so an answer that is lost or garbled has still erased,
// stored or accepted. The frame's record is filled in after the effect and describes the device as
// it will be once the answer is out.
void TDeviceModel::SendAnswer(TNanos Now)
{
    TPendingAnswer A = std::move(FPending);
    switch (A.Effect) {
    case EffErase:
        std::fill(FFlash.begin(), FFlash.end(), uint8_t{0xFF});
        FErased = true;
        FNextBlock = 0;
        FFlashValid = false;
        FAccepted = false;
        FAppRanAccepted = false;
        ++FCounters.Erases;
        break;
    case EffStore:
        std::copy(FWaitingBlock.begin(), FWaitingBlock.end(),
                  FFlash.begin() + static_cast<std::ptrdiff_t>(A.Block * BlockDataSize));
        ++FNextBlock;
        ++FCounters.BlocksStored;
        break;
    case EffAccept:
        FAccepted = true;
        FFlashValid = true;
        ++FCounters.StartAppsAccepted;
        break;
    default:
        break;
    }
    A.Info.At = Now;
    A.Info.Incarnation = FIncarnation;
    // Foretells what BeginRestart will do, one incarnation more and the boot loader if the
    // application cannot run, so the two have to be changed together.
    A.Info.IncarnationAfter = A.Restart ? FIncarnation + 1 : FIncarnation;
    A.Info.ModeAfter = A.Restart ? (A.RestartAs == TModelMode::Application && !Runnable() ? TModelMode::BootLoader
                                                                                         : A.RestartAs)
                                 : FMode;
    if (A.Untrue) {
        // "GOING OFFLINE" from an application that stays: the frame says
        // what is not so, and tells the tool nothing true of where it is.
        A.Info.ModeAfter = TModelMode::BootLoader;
        A.Info.IncarnationAfter = 0;
    }
    // Noise and loss hit one transmission: a copy sent later goes out as
    // the device built the frame.
    const TBytes Built = A.Frame;
    bool Lost = false;
    for (const TAnswerFault& F : A.Faults) {
        switch (F.Kind) {
        case TAnswerFault::Lose:
            Lost = true;
            break;
        case TAnswerFault::Garble: {
            // The parameter's low byte picks the position and the rest the mask, which lies
            // between 1 and 255, so a single fault always changes the byte. With 773, 773 % 256 =
            // 5 and 773 / 256 = 3: in a frame of more than five bytes, byte 5 is XORed with 4.
            const size_t Index = (static_cast<uint32_t>(F.Param) & 0xFF) % A.Frame.size();
            A.Frame[Index] = static_cast<uint8_t>(A.Frame[Index] ^ (1 + (static_cast<uint32_t>(F.Param) / 256) % 255));
            A.Info.Garbled = true;
            break;
        }
        default:
            break;
        }
    }
    if (!Lost)
        Send(Now, A.Frame, A.Info);
    // Kept even if the frame was lost, and before the echoes are made: an Echo fault on a reply
    // repeats that very reply.
    if (A.Info.Reply)
        FLastReply = A.Frame;
    for (const TAnswerFault& F : A.Faults) {
        if (F.Kind == TAnswerFault::Echo) {
            TBytes Old = FLastReply.empty() ? BuildReply(kOldFwText) : FLastReply;
            // Changing the last byte, with 0xFF wrapping to 0x00, keeps the echo from matching the
            // frame it repeats.
            Old.back() = static_cast<uint8_t>(Old.back() + 1);
            // Echoes have a list of their own, which ClearDevice leaves alone, so they outlive a
            // restart; only LoseLine drops them.
            FEchoes.push_back({Now + std::max<TNanos>(std::max(0, F.Param) * kMilli, kMilli), std::move(Old)});
        }
    }
    for (const TAnswerFault& F : A.Faults) {
        if (F.Kind != TAnswerFault::Duplicate && F.Kind != TAnswerFault::Stray)
            continue;
        TCopy C{Built, A.Info};
        C.Info.Garbled = false;
        C.Info.Kind = F.Kind == TAnswerFault::Duplicate ? TSentFrame::Copy : TSentFrame::Stray;
        if (C.Info.Kind == TSentFrame::Stray)
            C.Info.Answers = static_cast<uint8_t>(F.Param);  // picks the stray text
        // The same parameter gives the delay in milliseconds. A duplicate with 0 follows at once,
        // even when the answer itself was lost; a stray frame waits at least 1 ms.
        const TNanos Gap = std::max(0, F.Param) * kMilli;
        if (C.Info.Kind == TSentFrame::Copy && Gap == 0) {
            Send(Now, C.Frame, C.Info);
            continue;
        }
        FCopies.push_back(std::move(C));
        AddTimer(Now + std::max<TNanos>(Gap, kMilli), TTimerKind::Copy, static_cast<uint32_t>(FCopies.size() - 1));
    }
    for (const TAnswerFault& F : A.Faults)
        if (F.Kind == TAnswerFault::Noise)
            AddTimer(Now + (static_cast<uint32_t>(F.Param) % 4096) * kMilli, TTimerKind::Noise,
                     static_cast<uint32_t>(F.Param));
    if (A.Restart) {
        // The device restarts once its answer is out; it reads nothing meanwhile.
        FStartingAs = A.Info.ModeAfter;
        // Set before the restart and read after it, which is why ClearDevice must not touch it;
        // LoseLine and Reset clear it themselves.
        FBackPending = A.BackWhenPolled;
        // Waits until the line is free, so the answer leaves in the old mode. FBusy stays set, and
        // what arrives meanwhile is dropped by ClearDevice, as are copies and noise whose timers
        // have not yet run.
        AddTimer(FToTool.FreeAt(Now), TTimerKind::RestartBegin);
        return;
    }
    FBusy = false;
    // Requests that came while it thought.
    std::vector<uint8_t> Waiting;
    // Swapped out because the loop puts bytes back into FWaiting. If two requests waited, the
    // first makes the device busy again and the bytes of the second go back for the next round.
    Waiting.swap(FWaiting);
    FFromWaiting = true;
    for (size_t I = 0; I < Waiting.size(); ++I) {
        if (FBusy) {
            FWaiting.insert(FWaiting.end(), Waiting.begin() + static_cast<std::ptrdiff_t>(I), Waiting.end());
            break;
        }
        OnByte(Now, Waiting[I]);
    }
    FFromWaiting = false;
}

// A Baud of 0 means the rate of the current mode. If that has none, the frame vanishes without a
// record in FSent. The tag is the index of the record, so it has to be taken before the record is
// added.
void TDeviceModel::Send(TNanos Now, TBytes Frame, const TSentFrame& Info, int Baud)
{
    if (Baud == 0)
        Baud = BaudOf(FMode);
    if (Baud == 0 || Frame.empty())
        return;
    const uint32_t Tag = static_cast<uint32_t>(FSent.size());
    FSent.push_back(Info);
    FSent.back().FirstByteAt = FToTool.FreeAt(Now) + ByteNanos(Baud);
    FToTool.Write(Now, Frame.data(), Frame.size(), Baud, Tag);
    if (Info.Reply)
        FSentReplies[Tag] = std::move(Frame);
    FWrote = true;
    FLastActivity = std::max(FLastActivity, Now);
}

// Forgets what a restart loses, including the pending answer, whose timer goes too. FChatterDue
// has to fall with the timers, or no chatter would be set again. With FErased cleared, an upgrade
// cut short has to begin with a new erase, though the flash keeps its contents.
void TDeviceModel::ClearDevice()
{
    FTimers.clear();
    FCopies.clear();
    FBusy = false;
    FWaiting.clear();
    FCommandParser.Reset();
    FRequestParser.Reset();
    FChatterDue = false;
    FErased = false;
    FNextBlock = 0;
}

// Clears first and sets the RestartDone timer last, as the clearing would remove it. Bytes already
// on their way to the tool are left to arrive.
void TDeviceModel::BeginRestart(TNanos Now, TModelMode As)
{
    ClearDevice();
    ++FIncarnation;
    ++FCounters.Restarts;
    FStartingAs = As == TModelMode::Application && !Runnable() ? TModelMode::BootLoader : As;
    FMode = TModelMode::Starting;
    AddTimer(Now + (FStartingAs == TModelMode::BootLoader ? Traits().BootStart : Traits().AppStart),
             TTimerKind::RestartDone);
    FLastActivity = std::max(FLastActivity, Now);
}

// Half of the application starts, by the random draw, chatter within 300 ms or the interval if
// that is shorter; the others within twice the interval.
void TDeviceModel::FinishRestart(TNanos Now)
{
    FMode = FStartingAs;
    if (FMode == TModelMode::Application && FAccepted)
        FAppRanAccepted = true;
    // An application that has just started announces itself at times at
    // once, while the tool asks it what it runs.
    if (FMode == TModelMode::Application && FChatter.Every > 0)
        ScheduleChatter(Now, ChatterRandom() % 2 ? std::min<TNanos>(FChatter.Every, 300 * kMilli) : 2 * FChatter.Every);
    FLastActivity = std::max(FLastActivity, Now);
}

// Drops bytes under way in both directions. The incarnation goes up here and again in RestoreLine,
// so a device at 4 is absent at 5 and back at 6, while Restarts counts one.
void TDeviceModel::LoseLine(TNanos Now)
{
    if (FMode == TModelMode::Absent)
        return;
    FToDevice.Cut(Now);
    FToTool.Cut(Now);
    FEchoes.clear();
    ClearDevice();
    FBackPending = false;
    ++FIncarnation;
    FMode = TModelMode::Absent;
    FLastActivity = std::max(FLastActivity, Now);
}

void TDeviceModel::RestoreLine(TNanos Now, bool InBootLoader)
{
    if (FMode != TModelMode::Absent)
        return;
    BeginRestart(Now, InBootLoader ? TModelMode::BootLoader : TModelMode::Application);
}

void TDeviceModel::Reset(TNanos Now, bool InBootLoader)
{
    if (FMode == TModelMode::Absent)
        return;
    // Only the direction to the tool is cut; bytes on their way to the device still arrive and are
    // lost if it is starting by then.
    FToTool.Cut(Now);
    FBackPending = false;
    BeginRestart(Now, InBootLoader ? TModelMode::BootLoader : TModelMode::Application);
    // Read after BeginRestart, so it is the number of the new incarnation, which no frame
    // announced.
    FLastSilent = FIncarnation;
}

// Damage is tracked in members, not locals, because a write may arrive over several calls. A byte
// that comes while the port is closed is lost and spoils its write; one at another rate spoils it
// even if it still yields a value.
void TDeviceModel::ReadAtTool(TNanos Now, std::vector<uint8_t>& Bytes, std::vector<TToolArrival>& Done)
{
    while (FToTool.NextArrival() <= Now) {
        const TLineDirection::TByte B = FToTool.Pop();
        if (B.Tag != FToolWriteTag) {
            FToolWriteTag = B.Tag;
            FToolWriteDamaged = false;
        }
        if (!FToolPortOpen) {
            FToolWriteDamaged = true;
        } else {
            if (B.Baud != FToolBaud)
                FToolWriteDamaged = true;
            uint8_t Value;
            if (FToolGarbler.Read(B.Value, B.Baud, FToolBaud, Value))
                Bytes.push_back(Value);
        }
        if (B.LastOfWrite) {
            // The first flag says the write arrived undamaged; the second also requires that the
            // device did not send it garbled.
            Done.push_back({B.Tag, !FToolWriteDamaged, !FToolWriteDamaged && !FSent[B.Tag].Garbled});
            // Stands for no write in progress, so the next byte starts with a clean damage flag.
            FToolWriteTag = UINT32_MAX;
        }
    }
}

}  // namespace sim
