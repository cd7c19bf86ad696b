// The events the watching wait reads from one look at the line status.
#include <gtest/gtest.h>

#include "platform/LineSettings.h"
#include "platform/win32/LineStatusEvents.h"

using namespace platform;

namespace {

// CE_* and MS_* as Windows numbers them.
constexpr uint32_t kRxOver = 0x01, kOverrun = 0x02, kParity = 0x04, kFrame = 0x08, kBreak = 0x10;
constexpr uint32_t kCts = 0x10, kDsr = 0x20, kRing = 0x40, kRlsd = 0x80;

}  // namespace

TEST(LineStatusEventsTest, ErrorsAndChangedModemLinesBecomeTheirEvents)
{
    // Before and Now are two readings of the modem lines, and a line's event comes from its bit
    // differing: 0x30 then 0x20 differ in 0x10, which gives EV_CTS.
    struct TCase {
        const char* Name;
        uint32_t Errors;
        bool HasModem;
        uint32_t Before, Now;
        uint32_t Events;
    };
    // Framing, overrun and parity errors share EV_ERR, while a break has its own event and an
    // input queue overflow alone gives none. Without a modem status the readings are ignored: in
    // the last row CTS goes from 0 to 0x10, yet only EV_ERR is expected.
    const TCase Cases[] = {
        {"quiet line", 0, true, kCts | kDsr, kCts | kDsr, 0},
        {"framing error", kFrame, true, 0, 0, EV_ERR},
        {"overrun and parity", kOverrun | kParity, true, 0, 0, EV_ERR},
        {"input queue overflow alone", kRxOver, true, 0, 0, 0},
        {"break", kBreak, true, 0, 0, EV_BREAK},
        {"break with a framing error", kBreak | kFrame, true, 0, 0, EV_BREAK | EV_ERR},
        {"CTS drops", 0, true, kCts | kDsr, kDsr, EV_CTS},
        {"DSR rises", 0, true, 0, kDsr, EV_DSR},
        {"ring", 0, true, 0, kRing, EV_RING},
        {"carrier lost", 0, true, kRlsd | kCts, kCts, EV_RLSD},
        {"all lines change", 0, true, 0, kCts | kDsr | kRing | kRlsd, EV_CTS | EV_DSR | EV_RING | EV_RLSD},
        {"no modem status", kFrame, false, 0, kCts, EV_ERR},
    };
    for (const TCase& Case : Cases) {
        // Names the failing row, as all rows share one expectation.
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(LineStatusEvents(Case.Errors, Case.HasModem, Case.Before, Case.Now), Case.Events);
    }
}
