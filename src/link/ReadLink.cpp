#include "link/ReadLink.h"

#include <algorithm>
#include <mutex>

#include "link/Deframer.h"
#include "serial/Comms.h"
#include "vcl/SysUtils.h"

namespace devlink {

namespace {

// Reads what waits at the port into the free part of RxBuffer. Returns true
// when it stopped with the buffer full and bytes still waiting.
bool DrainPort(serial::TComPort& Port, TLinkState& S)
{
    for (;;) {
        const int32_t Waiting = Port.InputCount();
        if (Waiting <= 0)
            return false;
        if (S.RxCount >= RxBufferSize && S.RxScanPos >= S.RxCount)
            EmptyRaw(S);  // everything held has been examined: nothing to keep
        const int32_t Space = RxBufferSize - S.RxCount;
        if (Space <= 0)
            return true;
        const int32_t Want = std::min(Waiting, Space);
        const int32_t Got = Port.Read(S.RxBuffer + S.RxCount, Want, true);
        if (Got <= 0)
            return false;
        S.RxCount += std::min(Got, Want);
        S.RxTotal += std::min(Got, Want);
    }
}

}  // namespace

void ReadLink(TLink& Link)
{
    std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
    if (!Link.Port)
        throw vcl::Exception("No serial port is attached to the device link");
    TLinkState& S = Link.State;
    while (DrainPort(*Link.Port, S)) {
        // A burst larger than the buffer: examine what it holds, then read on.
        if (ScanRxBuffer(S)) {
            // A command-mode frame ended the call; the caller handles it and
            // calls again. Refill what was freed so that the caller sees
            // RxCount non-zero while bytes wait at the port.
            DrainPort(*Link.Port, S);
            return;
        }
    }
    ScanRxBuffer(S);
}

}  // namespace devlink
