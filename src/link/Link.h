// What the link routines work on: the state, the image, the port, the
// status panels and the one link lock.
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

#include <functional>
#include <mutex>
#include <string>

#include "image/WorkingImage.h"
#include "link/LinkState.h"

namespace serial {
class TComPort;
}

namespace devlink {

// Sets the text of status panel Index (0 port, 1 status, 2 command). May be
// called from any thread; the window hands the repaint to the main thread.
using TSetPanelText = std::function<void(int Index, const std::string& Text)>;

struct TLink {
    TLinkState& State;
    image::TImageState& Image;
    serial::TComPort* Port = nullptr;
    TSetPanelText SetPanelText;
    std::recursive_mutex Lock;

    TLink(TLinkState& AState, image::TImageState& AImage) : State(AState), Image(AImage) {}
};

// Empties the raw receive buffer (RxCount and RxScanPos to 0) under the lock.
void EmptyRxBuffer(TLink& Link);

}  // namespace devlink
