// ReadLink: the port drain in front of the de-framer (link/Deframer.h).
//
// Threads: ReadLink runs on the main thread and holds TLink::Lock for the
// drain and the scan, which serialises it with the pacing thread's
// EmptyRxBuffer and with the senders' port writes.
#pragma once

#include "link/Link.h"

namespace devlink {

// Reads every byte waiting at the port into RxBuffer and examines the new
// bytes with the machine of the current mode (ScanRxBuffer). It completes at
// most one frame per call, in either mode, and leaves the bytes behind it
// for the next call; the caller handles the frame and calls again while
// RxCount is not 0. When a burst does not fit in RxBuffer the bytes it holds
// are examined before more are read, so nothing is dropped. Raises EComPort
// when InputCount or Read fails; bytes already counted stay in RxBuffer.
void ReadLink(TLink& Link);

}  // namespace devlink
