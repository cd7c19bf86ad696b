/*
 * Stamps each event with time and stream position, lets the core decide, and carries the returned
 * actions out in order until one fails. Reads, writes and rate changes hold the link lock; texts
 * and boxes reach the front end outside it. A line failure comes back as one more event, LineLost,
 * through the same path, and Key alone also raises it to its caller.
 */
#include "control/UpgradeDriver.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "link/Deframer.h"
#include "link/Frames.h"

namespace control {

using namespace devlink;

namespace {

std::string MessageOf(const std::exception_ptr& Failure)
{
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        return "The serial line failed";
    }
}

}  // namespace

TUpgradeDriver::TUpgradeDriver(TUpgradeState& State, TLink& Link, TUpgradeLine& Line, TUpgradeClock& Clock,
                               TUpgradeFront& Front)
    : S(State), FLink(Link), FLine(Line), FClock(Clock), FFront(Front), FCore(State)
{
}

int64_t TUpgradeDriver::StreamPos()
{
    std::lock_guard Lock(FLink.Lock);
    int64_t Pos = S.RxTotal;
    try {
        // RxTotal 100 with 5 bytes waiting gives 105; a negative count adds nothing, so the
        // position never falls below what was already read.
        Pos += std::max(0, FLine.Waiting());
    } catch (const std::exception&) {
        // A line that cannot tell what waits is found lost by the write
        // that follows, or by the next tick.
    }
    return Pos;
}

void TUpgradeDriver::Key(TEventKind Kind)
{
    // Drops what an earlier tick or frame left here, so that only a failure met during this key is
    // raised.
    FLastFailure = nullptr;
    Feed(Kind);
    if (const std::exception_ptr Failure = std::exchange(FLastFailure, nullptr))
        std::rethrow_exception(Failure);
}

void TUpgradeDriver::Feed(TEventKind Kind)
{
    const TEvent Event{Kind, FClock.Now(), StreamPos()};
    FFront.Before(Event);
    const uint64_t Version = FCore.ViewVersion();
    const TActions Actions = FCore.Handle(Event);
    std::exception_ptr Failure;
    for (const TAction& Action : Actions) {
        // The first failure abandons the remaining actions, and the failed one is not reported as
        // carried.
        if (!Carry(Action, Failure))
            break;
        FFront.Carried(Action);
    }
    // Asked of the core only now: an event fed from inside Show, as by a box's own loop, may have
    // moved the deadline.
    FClock.WakeAt(FCore.NextDeadline());
    if (FCore.ViewVersion() != Version)
        FFront.ViewChanged(FCore.View());
    FFront.After(Event);
    // Comes last, so that After closes this event before the nested Feed of LineLost begins.
    if (Failure)
        Failed(Failure);
}

void TUpgradeDriver::Failed(std::exception_ptr Failure)
{
    // Set before LineLost is fed: if handling that fails too, the later failure replaces this one
    // and is what Key raises.
    FLastFailure = Failure;
    FFront.LineFailed(MessageOf(Failure));
    FLine.Lost();
    Feed(TEventKind::LineLost);
}

bool TUpgradeDriver::Carry(const TAction& A, std::exception_ptr& Failure)
{
    try {
        switch (A.Kind) {
        case TActionKind::WriteCommand:
        case TActionKind::WriteRequest:
        case TActionKind::WriteBlock:
            WriteFrame(A);
            return true;
        case TActionKind::SetMode: {
            std::lock_guard Lock(FLink.Lock);
            FLine.SetMode(A.Value == 1 ? 1 : 0);
            return true;
        }
        case TActionKind::EmptyRxBuffer:
            EmptyRxBuffer(FLink);
            return true;
        default:
            break;
        }
    } catch (const std::exception&) {
        Failure = std::current_exception();
        return false;
    }
    // Stands outside the try block, so an exception from the front end is not taken for a lost
    // line.
    FFront.Show(A);
    return true;
}

void TUpgradeDriver::WriteFrame(const TAction& A)
{
    if (A.Kind == TActionKind::WriteBlock && (A.Value < 0 || A.Value >= image::ImageSize))
        throw std::logic_error("Image position " + std::to_string(A.Value) + " lies outside the working image");
    // Held from building the frame until OnFrame returns, because the bytes live in the shared
    // S.TxFrame.
    std::lock_guard Lock(FLink.Lock);
    TFrameOut Frame;
    Frame.Bytes = S.TxFrame;
    if (A.Kind == TActionKind::WriteBlock) {
        int32_t Pos = A.Value;
        Frame.Kind = TFrameKind::Block;
        Frame.Code = A.Value;
        Frame.Size = BuildProgramBlock(FLink.Image.WorkImage, image::ImageSize, Pos, FLink.Image.AddressOffset,
                                       S.TxFrame, TxFrameSize)
                         .Size;
    } else {
        const bool Command = A.Kind == TActionKind::WriteCommand;
        Frame.Kind = Command ? TFrameKind::Command : TFrameKind::Request;
        Frame.Code = A.Code;
        Frame.Size = Command ? BuildCommandFrame(A.Code, S.TxFrame, TxFrameSize)
                             : BuildShortRequest(A.Code, S.TxFrame, TxFrameSize);
    }
    FLine.Write(Frame);
    // Reached only once Write has returned, so a command whose write failed is not recorded here.
    if (Frame.Kind == TFrameKind::Command)
        S.LastCommand = A.Code;  // the code of the last command frame written
    if (FLink.OnFrame)
        FLink.OnFrame({true, S.ProgrammerStatus.load(), S.TxFrame, Frame.Size});
}

void TUpgradeDriver::Receive()
{
    for (int Frames = 0; Frames < kMaxFramesPerReceive; ++Frames) {
        bool Ready;
        try {
            std::lock_guard Lock(FLink.Lock);
            ReadLink(FLink, FLine);
            // Taken and cleared in one step, so a frame is fed once. The lock ends with this block
            // because Feed takes it again.
            Ready = std::exchange(S.RxFrameReady, false);
        } catch (const std::exception&) {
            // A read that failed: the line is lost until it is opened again.
            Failed(std::current_exception());
            return;
        }
        if (Ready)
            Feed(TEventKind::Frame);
        std::lock_guard Lock(FLink.Lock);
        // Checked after Feed, whose actions may have emptied the buffer; bytes still left may hold
        // another frame, so the loop goes round again.
        if (S.RxCount == 0)
            return;
    }
}

}  // namespace control
