// The simulated device's faults that several end-to-end tables use, each
// built from its few numbers.
#pragma once

#include <chrono>

#include "SimOptions.h"

namespace e2e {

// The answer to On (block Block of the transfer) comes once more, Gap later
// or in the same write when Gap is zero.
inline sim::TSimFaults Copy(sim::TFaultTarget On, int Block, std::chrono::milliseconds Gap)
{
    sim::TSimFaults F;
    F.TwiceOn = On;
    F.TwiceBlock = Block;
    F.TwiceGap = Gap;
    return F;
}

// Gap after answering block Block, a frame that answers nothing.
inline sim::TSimFaults Stray(int Block, std::chrono::milliseconds Gap)
{
    sim::TSimFaults F;
    F.StrayAfterBlock = Block;
    F.StrayGap = Gap;
    return F;
}

// Block Block is answered with Status.
inline sim::TSimFaults BlockStatus(int Block, int Status)
{
    sim::TSimFaults F;
    F.FailBlock = Block;
    F.FailBlockStatus = Status;
    return F;
}

}  // namespace e2e
