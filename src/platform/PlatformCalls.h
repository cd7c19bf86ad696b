// A count of the serial platform calls by kind, for tests: an observer that
// sees every call of the serial device layer as it is made.
//
// Thread-safety: the observer is called from whichever thread makes the call
// (the caller's, the event thread, a transfer's worker), one call at a time.
#pragma once

#include <functional>

namespace platform {

enum class TPlatformCall {
    Open,          // device open (with raw mode)
    Close,         // device close
    QueueSizes,    // queue-size request
    LineSettings,  // line settings applied
    Timeouts,      // time-outs set
    Status,        // bytes waiting
    Purge,         // abort and/or discard
    Write,         // a write started
    Read,          // a read started
    EventMask,     // event mask set
    WaitEvent,     // an event wait armed
};

using TCallObserver = std::function<void(TPlatformCall Call)>;

// Installs (or with an empty function removes) the observer.
void SetCallObserver(TCallObserver Observer);

// Reports one call to the observer, if any.
void NoteCall(TPlatformCall Call);

}  // namespace platform
