// ReadLink: the port drain in front of the de-framer (link/Deframer.h).
//
// The drain and the scan need no port (link core); ReadLink(Link) reads
// Link.Port through a TByteSource (PortSource.cpp).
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

// Where ReadLink takes its bytes from: the port, or a test's or a
// simulation's line.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Bytes waiting now. Raises when the line has failed.
    virtual int32_t Waiting() = 0;
    // Reads at most Max of the waiting bytes into Into; returns how many.
    // Raises when the line has failed.
    virtual int32_t Read(uint8_t* Into, int32_t Max) = 0;
};

// ReadLink with the bytes of Source instead of the port's.
void ReadLink(TLink& Link, TByteSource& Source);

}  // namespace devlink
