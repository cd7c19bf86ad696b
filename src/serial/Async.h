// TAsync: the record of one transfer. While the transfer may still be
// running the record belongs to the port's pending-operation stack.
#pragma once

#include <memory>

#include "platform/Transfer.h"

namespace serial {

struct TAsync {
    // The transfer going on in the background; empty until it pends.
    // Releasing it aborts the transfer and waits until nothing touches its
    // buffer any more.
    std::unique_ptr<platform::TTransfer> Transfer;
};

inline TAsync* InitAsync()
{
    return new TAsync;
}

inline void DoneAsync(TAsync* Async)
{
    delete Async;
}

}  // namespace serial
