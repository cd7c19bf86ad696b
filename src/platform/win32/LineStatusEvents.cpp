#include "platform/win32/LineStatusEvents.h"

#include "platform/LineSettings.h"

// After the platform headers: <windows.h> defines EV_* as macros.
#include <windows.h>

namespace platform {

uint32_t LineStatusEvents(uint32_t CommErrors, bool HasModem, uint32_t ModemBefore, uint32_t ModemNow)
{
    uint32_t Events = 0;
    if (CommErrors & CE_BREAK)
        Events |= EV_BREAK;
    // The line-status errors of EV_ERR; an overflow of the input queue
    // (CE_RXOVER) is not one of them.
    if (CommErrors & (CE_FRAME | CE_OVERRUN | CE_RXPARITY))
        Events |= EV_ERR;
    if (!HasModem)
        return Events;
    const uint32_t Changed = ModemBefore ^ ModemNow;
    if (Changed & MS_CTS_ON)
        Events |= EV_CTS;
    if (Changed & MS_DSR_ON)
        Events |= EV_DSR;
    if (Changed & MS_RING_ON)
        Events |= EV_RING;
    if (Changed & MS_RLSD_ON)
        Events |= EV_RLSD;
    return Events;
}

}  // namespace platform
