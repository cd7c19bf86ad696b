// The transmitter's clock in virtual time: each write's bytes leave after
// those still leaving, counted from the write's completion.
#include "platform/OutputDrain.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;
using namespace std::chrono_literals;

TEST(Transmitter, EachWriteLeavesAfterTheBytesStillLeavingFromItsCompletion)
{
    // 48 bytes at 4800 baud, 10 bits each: 100 ms on the line.
    struct TWrite {
        std::chrono::milliseconds CompletedAt;
        uint32_t Count;
    };
    struct TRow {
        const char* Case;
        std::vector<TWrite> Writes;
        std::chrono::microseconds BusyUntil;
    };
    const std::vector<TRow> Rows = {
        {"one write", {{0ms, 48}}, 100ms},
        {"two writes back to back", {{0ms, 48}, {0ms, 48}}, 200ms},
        {"the second while the first still leaves", {{0ms, 48}, {60ms, 48}}, 200ms},
        {"the second after the first has left", {{0ms, 48}, {150ms, 48}}, 250ms},
        {"a write that took its time to complete", {{40ms, 48}}, 140ms},
        {"an empty write", {{0ms, 48}, {0ms, 0}}, 100ms},
        // 5,120 bytes (a driver's page and an adapter's FIFO) at most still
        // leaving: 10.666667 s at 4800 baud, then the last write's 100 ms.
        {"more written than the driver and the adapter hold", {{0ms, 4800}, {0ms, 4800}, {0ms, 48}}, 10766667us},
    };
    const TTransmitter::TClock::time_point Start{};
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Case);
        TTransmitter Line;
        Line.Rate = 4800;
        Line.BitsPerChar = 10;
        Line.BusyUntil = Start;
        for (const TWrite& Write : Row.Writes)
            Line.Sent(Write.Count, Start + Write.CompletedAt);
        EXPECT_EQ(Line.BusyUntil - Start, std::chrono::duration_cast<TTransmitter::TClock::duration>(Row.BusyUntil));
    }
}
