/*
 * Builds each frame in the shared TxFrame, writes it to the port and then tells the observer, all
 * under the link lock so that no other sender can overwrite the buffer in between. Commands may
 * first wait for the de-framer, before the lock is taken. A failure that raises on the way skips
 * the steps after it.
 */
#include "link/Senders.h"

#include <algorithm>
#include <thread>

#include "image/WorkingImage.h"
#include "link/Frames.h"
#include "serial/Comms.h"
#include "vcl/SysUtils.h"
#include "vcl/Thread.h"

namespace devlink {

namespace {

serial::TComPort& PortOf(TLink& Link)
{
    if (!Link.Port)
        throw vcl::Exception("No serial port is attached to the device link");
    return *Link.Port;
}

// Waits until the de-framer is idle or Bound has passed; the lock is not
// held, so the main thread can go on cutting the frame meanwhile.
void WaitForDeframerIdle(const TLinkState& S, std::chrono::milliseconds Bound)
{
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    while (S.RxState.load() != RxIdle && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(kDeframerIdlePoll);
}

void Tell(TLink& Link, int32_t Size)
{
    if (Link.OnFrame)
        Link.OnFrame({true, Link.State.ProgrammerStatus.load(), Link.State.TxFrame, Size});
}

}  // namespace

bool SendCommandIfDue(TLink& Link, uint8_t Code, const std::function<bool()>& Due,
                      const std::function<void()>& AfterWrite)
{
    // The main thread runs the de-framer, so waiting there would only hold up what it waits for.
    // Other threads go on once the bound has passed, idle or not.
    if (!vcl::IsMainThread())
        WaitForDeframerIdle(Link.State, kDeframerIdleWait);
    std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
    // Asked after the wait and under the lock, because the answer may have changed meanwhile.
    if (Due && !Due())
        return false;
    serial::TComPort& Port = PortOf(Link);
    const int32_t Size = BuildCommandFrame(Code, Link.State.TxFrame, TxFrameSize);
    Port.Write(Link.State.TxFrame, Size, true);
    Tell(Link, Size);
    // Set only after the write has returned, so a write that raises leaves the earlier code in
    // place.
    Link.State.LastCommand = Code;
    if (AfterWrite)
        AfterWrite();
    return true;
}

void SendCommand(TLink& Link, uint8_t Code, const std::function<void()>& AfterWrite)
{
    SendCommandIfDue(Link, Code, {}, AfterWrite);
}

void SendRequest(TLink& Link, uint8_t Type)
{
    // LastRequestType and Pending are not touched here.
    std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
    serial::TComPort& Port = PortOf(Link);
    const int32_t Size = BuildShortRequest(Type, Link.State.TxFrame, TxFrameSize);
    Port.Write(Link.State.TxFrame, Size, true);
    Tell(Link, Size);
}

void SendBlock(TLink& Link, int32_t Pos)
{
    TLinkState& S = Link.State;
    std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
    serial::TComPort& Port = PortOf(Link);
    Port.WaitForAsync();
    if (Pos < 0 || Pos >= image::ImageSize)
        throw vcl::Exception("Image position " + vcl::IntToStr(Pos) + " lies outside the working image");
    // BuildProgramBlock advances the position it is given; the copy keeps that from reaching the
    // caller, and ImagePos stays as it is.
    int32_t Next = Pos;
    const TBlockResult Block = BuildProgramBlock(Link.Image.WorkImage, image::ImageSize, Next,
                                                 Link.Image.AddressOffset, S.TxFrame, TxFrameSize);
    Port.Write(S.TxFrame, Block.Size, true);
    Tell(Link, Block.Size);
}

}  // namespace devlink
