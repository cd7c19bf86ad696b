// The events a look at the line status tells, for the wait that watches the
// line instead of the system's event wait: the errors ClearCommError clears
// (CE_* bits) and the modem lines GetCommModemStatus reports (MS_* bits).
#pragma once

#include <cstdint>

namespace platform {

// EV_BREAK for a break, EV_ERR for a framing, overrun or parity error, and
// EV_CTS, EV_DSR, EV_RING, EV_RLSD for each modem line that differs
// between the two looks (nothing when either look failed: HasModem false).
uint32_t LineStatusEvents(uint32_t CommErrors, bool HasModem, uint32_t ModemBefore, uint32_t ModemNow);

}  // namespace platform
