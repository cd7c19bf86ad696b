// The seam for what a pty cannot show: a driver's output queue that drains
// slowly or never, and a driver's low-latency flag. A test installs a
// stand-in; the serial device then asks it instead of the system for these
// calls, and the system for every other.
//
// Thread-safety: installed and removed while no device is open; called from
// whichever thread applies settings, opens or closes a device.
#pragma once

#include <cstdint>

namespace platform {

class TDriverStandIn {
public:
    virtual ~TDriverStandIn() = default;
    // Bytes the driver still holds for output (TIOCOUTQ, cbOutQue); 0 or the
    // system's code.
    virtual int OutputQueued(uint32_t& Count) = 0;
    // The driver's low-latency flag (TIOCGSERIAL/TIOCSSERIAL): read and set;
    // 0 or the system's code (a pty refuses with ENOTTY).
    virtual int GetLowLatency(bool& On) = 0;
    virtual int SetLowLatency(bool On) = 0;
};

// Installs (or with nullptr removes) the stand-in; the caller keeps it alive.
void SetDriverStandIn(TDriverStandIn* StandIn);
TDriverStandIn* DriverStandIn();

}  // namespace platform
