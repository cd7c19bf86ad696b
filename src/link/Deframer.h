// The receive de-framer: drains the port into RxBuffer and cuts reply frames
// (command mode) or response frames (data mode) out of the byte stream into
// RxFrame, raising RxFrameReady. It checks no checksum.
//
// Threads: ReadLink runs on the main thread and holds TLink::Lock for the
// drain and the scan, which serialises it with the pacing thread's
// EmptyRxBuffer and with the senders' port writes.
#pragma once

#include <cstdint>

#include "link/Link.h"
#include "link/LinkState.h"

namespace devlink {

// Reads every byte waiting at the port into RxBuffer and examines the new
// bytes with the machine of the current mode. It completes at most one frame
// per call, in either mode, and leaves the bytes behind it for the next call;
// the caller handles the frame and calls again while RxCount is not 0.
// When a burst does not fit in RxBuffer the bytes it holds are examined
// before more are read, so nothing is dropped. Raises EComPort when
// InputCount or Read fails; bytes already counted stay in RxBuffer.
void ReadLink(TLink& Link);

// The byte machines without a port: examines RxBuffer[RxScanPos ..
// RxCount-1] (steps 2 to 4 of ReadLink). Returns true when the call ended
// early: at a frame completion (the raw buffer keeps the bytes behind the
// frame, if any) or at a command-mode frame skip. A mode change
// since the last scan returns the machine to RxIdle first. The caller holds
// the link lock, or owns the state alone.
bool ScanRxBuffer(TLinkState& S);

// Appends up to Count bytes to RxBuffer as a read would; returns the number
// appended (fewer when the buffer is full).
int32_t AppendRx(TLinkState& S, const uint8_t* Bytes, int32_t Count);

// A completed response that can be trusted: it holds at least the status
// byte and its checksum, and the checksum is good.
bool ResponseOk(const TLinkState& S);

// A completed reply whose checksum is good.
bool ReplyOk(const TLinkState& S);

}  // namespace devlink
