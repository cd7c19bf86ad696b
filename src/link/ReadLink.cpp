#include "link/ReadLink.h"

#include <algorithm>
#include <mutex>

#include "link/Deframer.h"
#include "link/FrameText.h"
#include "link/Frames.h"

namespace devlink {

namespace {

// Reads what waits at the source into the free part of RxBuffer. Returns
// true when it stopped with the buffer full and bytes still waiting.
bool Drain(TByteSource& Source, TLinkState& S)
{
    for (;;) {
        const int32_t Waiting = Source.Waiting();
        if (Waiting <= 0)
            return false;
        if (S.RxCount >= RxBufferSize && S.RxScanPos >= S.RxCount)
            EmptyRaw(S);  // everything held has been examined: nothing to keep
        const int32_t Space = RxBufferSize - S.RxCount;
        if (Space <= 0)
            return true;
        const int32_t Want = std::min(Waiting, Space);
        const int32_t Got = Source.Read(S.RxBuffer + S.RxCount, Want);
        if (Got <= 0)
            return false;
        S.RxCount += std::min(Got, Want);
        S.RxTotal += std::min(Got, Want);
    }
}

// Tells the link's observer of the frame the scan completed, when one was.
void TellCompleted(TLink& Link, bool WasReady)
{
    const TLinkState& S = Link.State;
    if (!Link.OnFrame || WasReady || !S.RxFrameReady)
        return;
    if (S.RxMode == 0) {
        // A reply: RxFrameLen is its checksum's index.
        const int32_t Size = std::clamp(S.RxFrameLen + 1, 0, RxFrameSize);
        Link.OnFrame({false, 0, S.RxFrame, Size});
        return;
    }
    uint8_t Wire[4 + 2 * RxFrameSize];
    const int32_t Size = ResponseWire(S.RxFrame, std::clamp(S.RxFrameLen, 0, RxFrameSize), Wire);
    Link.OnFrame({false, 1, Wire, Size});
}

// ScanRxBuffer, telling the observer of a completed frame.
bool Scan(TLink& Link)
{
    const bool WasReady = Link.State.RxFrameReady;
    const bool Ended = ScanRxBuffer(Link.State);
    TellCompleted(Link, WasReady);
    return Ended;
}

}  // namespace

void ReadLink(TLink& Link, TByteSource& Source)
{
    std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
    TLinkState& S = Link.State;
    while (Drain(Source, S)) {
        // A burst larger than the buffer: examine what it holds, then read on.
        if (Scan(Link)) {
            // A command-mode frame ended the call; the caller handles it and
            // calls again. Refill what was freed so that the caller sees
            // RxCount non-zero while bytes wait at the port.
            Drain(Source, S);
            return;
        }
    }
    Scan(Link);
}

}  // namespace devlink
