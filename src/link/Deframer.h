// The receive de-framer without a port: cuts reply frames (command mode) or
// response frames (data mode) out of the bytes in RxBuffer into RxFrame,
// raising RxFrameReady. It checks no checksum. ReadLink (link/ReadLink.h)
// drains the port into RxBuffer in front of it.
#pragma once

#include <cstdint>

#include "link/LinkState.h"

namespace devlink {

// The byte machines: examines RxBuffer[RxScanPos .. RxCount-1]. Returns true when the call ended
// early: at a frame completion (the raw buffer keeps the bytes behind the
// frame, if any) or at a command-mode frame skip. A mode change
// since the last scan returns the machine to RxIdle first. The caller holds
// the link lock, or owns the state alone.
bool ScanRxBuffer(TLinkState& S);

// Empties the raw receive buffer: RxCount and RxScanPos to 0. The caller
// holds the link lock, or owns the state alone.
void EmptyRaw(TLinkState& S);

// Appends up to Count bytes to RxBuffer as a read would; returns the number
// appended (fewer when the buffer is full).
int32_t AppendRx(TLinkState& S, const uint8_t* Bytes, int32_t Count);

// A completed response that can be trusted: it holds the status byte and,
// after it, the checksum, and the checksum is good.
bool ResponseOk(const TLinkState& S);

// A completed reply whose checksum is good.
bool ReplyOk(const TLinkState& S);

}  // namespace devlink
