// One direction of a serial line in virtual time, for the device model: the
// bytes of a write leave one after another at the writer's rate (10 bits a
// byte, 8N1) behind whatever is still on the wire, and each arrives when its
// last bit has. A receiver set to another rate reads garbage for them
// (TGarbler). Deterministic; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

namespace sim {

// Virtual time in nanoseconds since the start of a run.
using TNanos = int64_t;
constexpr TNanos kNever = std::numeric_limits<TNanos>::max();
constexpr TNanos kMicro = 1000;
constexpr TNanos kMilli = 1000 * kMicro;
constexpr TNanos kSecond = 1000 * kMilli;

// The time one byte needs on the line at Baud: start bit, 8 data bits, stop bit.
constexpr TNanos ByteNanos(int Baud) { return Baud > 0 ? 10 * kSecond / Baud : 0; }

// What a receiver set to RxBaud reads of bytes sent at TxBaud. At the same
// rate the byte itself; from a faster writer one byte for every
// TxBaud/RxBaud sent; from a slower one one byte for each (the rest of its
// bit times end in framing errors). The garbage is a fixed function of the
// bytes sent and may hold anything, frame starts included, as a real UART's
// would.
class TGarbler {
public:
    // True when the receiver reads a byte for Byte; Out is that byte.
    bool Read(uint8_t Byte, int TxBaud, int RxBaud, uint8_t& Out);

private:
    uint32_t FCount = 0;
};

class TLineDirection {
public:
    // Writes Count bytes at Baud at time Now; Tag marks them for the reader.
    void Write(TNanos Now, const uint8_t* Bytes, size_t Count, int Baud, uint32_t Tag);

    // When the next byte arrives, or kNever.
    TNanos NextArrival() const;
    // When the last byte of the oldest write arrives, or kNever.
    TNanos NextWriteEnd() const;
    // When the wire is free of everything written (Now when it is).
    TNanos FreeAt(TNanos Now) const;

    struct TByte {
        uint8_t Value = 0;
        int Baud = 0;      // the rate it was sent at
        uint32_t Tag = 0;
        bool LastOfWrite = false;  // the last byte of a write that was not cut
    };
    // Takes the next byte; requires NextArrival() != kNever.
    TByte Pop();

    // The line is cut at Now: bytes that have not arrived by then are lost.
    void Cut(TNanos Now);
    bool Empty() const { return FWrites.empty(); }

private:
    struct TWrite {
        TNanos Start = 0;  // when its first bit left
        TNanos Step = 0;   // ByteNanos of its rate
        int Baud = 0;
        uint32_t Tag = 0;
        std::vector<uint8_t> Bytes;
        size_t Next = 0;   // the first byte not yet taken
        bool Truncated = false;  // the line was cut before its last byte arrived
        TNanos ArrivalOf(size_t I) const { return Start + Step * static_cast<TNanos>(I + 1); }
    };
    std::deque<TWrite> FWrites;
    TNanos FFree = 0;  // when the wire is free of what was written
};

}  // namespace sim
