// For tests: how the release of a pending transfer ends it. A test stands
// in for a driver that does not end a cancelled transfer in time: no
// cancel, and a short bound, after which the transfer keeps its record and
// buffer.
#pragma once

#include <cstdint>

namespace platform {

// Cancel (the default) or not, and how long to wait for the end (default
// 10 s). Set before the transfers it is meant for are released.
void SetTransferReleaseForTests(bool Cancel, uint32_t BoundMs);

}  // namespace platform
