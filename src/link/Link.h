// What the link routines work on: the state, the image, the port and the
// one link lock. The link reports; what the user sees is the controller's.
//
// The room's namespace is devlink, not link: POSIX declares the function
// link() (<unistd.h>) in the global namespace, and a namespace of the same
// name there does not compile beside it.
//
// The lock covers the port's operations, TxFrame, the raw receive buffer and
// the de-framer state. It is taken for as short a time as a step needs and
// is never held across Synchronize, across SendCommand's wait for the
// de-framer, or by a thread that waits for another thread that may need it.
// It is recursive: the main thread may take it again inside itself (Close on
// the main thread runs queued deliveries, and so Rx, while it waits).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "image/WorkingImage.h"
#include "link/LinkState.h"

namespace serial {
class TComPort;
}

namespace devlink {

// A frame that went out or was cut from the line, as its wire bytes: a
// received response is given back with its start and end pairs and its DLEs
// doubled. Mode is the line's mode then (0 command, 1 data). Bytes live only
// for the call.
struct TFrameSeen {
    bool Sent = false;
    uint8_t Mode = 0;
    const uint8_t* Bytes = nullptr;
    int32_t Size = 0;
};

struct TLink {
    TLinkState& State;
    image::TImageState& Image;
    serial::TComPort* Port = nullptr;
    std::recursive_mutex Lock;
    // Told each frame written and each frame completed, under the lock, on
    // the thread that wrote or read it; empty costs one test per frame. Set
    // under the lock. It must not call back into the link.
    std::function<void(const TFrameSeen&)> OnFrame;

    TLink(TLinkState& AState, image::TImageState& AImage) : State(AState), Image(AImage) {}
};

// Empties the raw receive buffer (RxCount and RxScanPos to 0) under the lock;
// a response half read by the data-mode machine is given up too (the
// machine starts idle).
void EmptyRxBuffer(TLink& Link);

}  // namespace devlink
