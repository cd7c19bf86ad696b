#include "link/Link.h"

namespace devlink {

void EmptyRxBuffer(TLink& Link)
{
    std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
    Link.State.RxCount = 0;
    Link.State.RxScanPos = 0;
}

}  // namespace devlink
