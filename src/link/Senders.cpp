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

void ShowPanel(TLink& Link, int Index, const std::string& Text)
{
    if (Link.SetPanelText)
        Link.SetPanelText(Index, Text);
}

// Waits until the de-framer is idle or Bound has passed; the lock is not
// held, so the main thread can go on cutting the frame meanwhile.
void WaitForDeframerIdle(const TLinkState& S, std::chrono::milliseconds Bound)
{
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    while (S.RxState.load() != RxIdle && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(kDeframerIdlePoll);
}

// Counts Type as pending from now: called under the lock right before its
// write, so that bytes received before the write can never be its answer.
void AddPending(TLink& Link, serial::TComPort& Port, uint8_t Type)
{
    TLinkState& S = Link.State;
    S.LastRequestType = Type;
    const int64_t Mark = S.RxTotal + std::max(0, Port.InputCount());
    S.Pending.Push({Type, Mark, std::chrono::steady_clock::now(), false});
}

}  // namespace

bool SendCommandIfDue(TLink& Link, uint8_t Code, const std::function<bool()>& Due,
                      const std::function<void()>& AfterWrite)
{
    if (!vcl::IsMainThread())
        WaitForDeframerIdle(Link.State, kDeframerIdleWait);
    std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
    if (Due && !Due())
        return false;
    serial::TComPort& Port = PortOf(Link);
    const int32_t Size = BuildCommandFrame(Code, Link.State.TxFrame, TxFrameSize);
    Port.Write(Link.State.TxFrame, Size, true);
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
    {
        std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
        serial::TComPort& Port = PortOf(Link);
        const int32_t Size = BuildShortRequest(Type, Link.State.TxFrame, TxFrameSize);
        AddPending(Link, Port, Type);
        Port.Write(Link.State.TxFrame, Size, true);
    }
    ShowPanel(Link, 2, GetCommandStr(Type));
}

void SendNextBlock(TLink& Link)
{
    TLinkState& S = Link.State;
    if (S.ImageSent)
        return;
    bool Ended = false;
    {
        std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
        serial::TComPort& Port = PortOf(Link);
        Port.WaitForAsync();
        if (S.ImagePos < 0)
            throw vcl::Exception("Image position " + vcl::IntToStr(S.ImagePos) +
                                 " lies outside the working image");
        const TBlockResult Block =
            BuildProgramBlock(Link.Image.WorkImage, image::ImageSize, S.ImagePos,
                              Link.Image.AddressOffset, S.TxFrame, TxFrameSize);
        Ended = Block.ImageEnded;
        if (Ended) {
            // The block prepared so far is not sent.
            S.ImageSent = true;
        } else {
            AddPending(Link, Port, ReqProgram);
            Port.Write(S.TxFrame, Block.Size, true);
        }
    }
    if (Ended) {
        SendRequest(Link, ReqStartApplication);
        ShowPanel(Link, 1, "Wait for CRC Check....");
        return;
    }
    ShowPanel(Link, 2, GetCommandStr(ReqProgram));
}

}  // namespace devlink
