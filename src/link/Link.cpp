#include "link/Link.h"

#include "link/Deframer.h"
#include "link/Frames.h"

namespace devlink {

void EmptyRxBuffer(TLink& Link)
{
    std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
    EmptyRaw(Link.State);
    // A response half read by the data-mode machine is given up with the
    // bytes: a damaged one that ended in a DLE would otherwise take the next
    // start pair for a doubled DLE and swallow the response behind it.
    if (Link.State.RxMode == 1) {
        Link.State.RxState.store(RxIdle, std::memory_order_release);
        Link.State.RxOverflow = false;
    }
}

}  // namespace devlink
