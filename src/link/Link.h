// What the link routines work on: the state, the image, the port and the
// one link lock. The link reports; what the user sees is the controller's.
//
// The lock covers the port's operations, TxFrame, the raw receive buffer and
// the de-framer state. It is taken for as short a time as a step needs and
// is never held across Synchronize, across SendCommand's wait for the
// de-framer, or by a thread that waits for another thread that may need it.
// It is recursive: the main thread may take it again inside itself (Close on
// the main thread runs queued deliveries, and so Rx, while it waits).
#pragma once

#include <mutex>

#include "image/WorkingImage.h"
#include "link/LinkState.h"

namespace serial {
class TComPort;
}

namespace devlink {

struct TLink {
    TLinkState& State;
    image::TImageState& Image;
    serial::TComPort* Port = nullptr;
    std::recursive_mutex Lock;

    TLink(TLinkState& AState, image::TImageState& AImage) : State(AState), Image(AImage) {}
};

// Empties the raw receive buffer (RxCount and RxScanPos to 0) under the lock.
void EmptyRxBuffer(TLink& Link);

}  // namespace devlink
