#include "link/Link.h"

#include "link/Deframer.h"

namespace devlink {

void EmptyRxBuffer(TLink& Link)
{
    std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
    EmptyRaw(Link.State);
}

}  // namespace devlink
