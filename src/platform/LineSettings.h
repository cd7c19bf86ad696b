// The records the serial component hands to the platform layer: line
// settings, time-outs, event bits and purge flags. Plain data, no POSIX type.
#pragma once

#include <cstdint>

namespace platform {

// Event bits of a serial line, as the port's event mask numbers them.
constexpr uint32_t EV_RXCHAR = 0x0001;    // a character was received
constexpr uint32_t EV_RXFLAG = 0x0002;    // the event character was received
constexpr uint32_t EV_TXEMPTY = 0x0004;   // the last written byte has left
constexpr uint32_t EV_CTS = 0x0008;       // CTS changed
constexpr uint32_t EV_DSR = 0x0010;       // DSR changed
constexpr uint32_t EV_RLSD = 0x0020;      // carrier detect changed
constexpr uint32_t EV_BREAK = 0x0040;     // a break was received
constexpr uint32_t EV_ERR = 0x0080;       // framing, overrun or parity error
constexpr uint32_t EV_RING = 0x0100;      // ring indicator
constexpr uint32_t EV_RX80FULL = 0x0400;  // input queue 80 % full

// Purge flags: abort pending transfers, discard queued bytes.
constexpr uint32_t PURGE_TXABORT = 0x0001;
constexpr uint32_t PURGE_RXABORT = 0x0002;
constexpr uint32_t PURGE_TXCLEAR = 0x0004;
constexpr uint32_t PURGE_RXCLEAR = 0x0008;

// The all-ones value of a time-out field.
constexpr uint32_t MAXDWORD = 0xFFFFFFFFu;

enum class TParityKind : uint8_t { None, Odd, Even, Mark, Space };
enum class TStopBitsKind : uint8_t { One, OneAndHalf, Two };
enum class TDtrControl : uint8_t { Disable, Enable, Handshake };
enum class TRtsControl : uint8_t { Disable, Enable, Handshake, Toggle };

// Everything that shapes the line, built fresh for each apply.
struct TLineSettings {
    uint32_t BaudRate = 9600;
    uint8_t ByteSize = 8;  // 5..8
    TParityKind Parity = TParityKind::None;
    TStopBitsKind StopBits = TStopBitsKind::One;
    bool ParityCheck = false;
    bool OutxCtsFlow = false;
    bool OutxDsrFlow = false;
    TDtrControl DtrControl = TDtrControl::Disable;
    TRtsControl RtsControl = TRtsControl::Disable;
    bool OutX = false;  // XON/XOFF on output
    bool InX = false;   // XON/XOFF on input
    bool ErrorCharEnabled = false;
    bool DiscardNull = false;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t XonChar = 17;   // DC1
    uint8_t XoffChar = 19;  // DC3
    uint8_t ErrorChar = 0;
    uint8_t EofChar = 0;
    uint8_t EvtChar = 0;
};

// Milliseconds, each as its 32-bit pattern (MAXDWORD for -1).
struct TTimeouts {
    uint32_t ReadInterval = MAXDWORD;
    uint32_t ReadTotalMultiplier = 0;
    uint32_t ReadTotalConstant = 0;
    uint32_t WriteTotalMultiplier = 100;
    uint32_t WriteTotalConstant = 1000;
};

}  // namespace platform
