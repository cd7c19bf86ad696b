// The serial tests' view of the line on Windows (under Wine): COMn is a pty
// that corlith-line-peer, a Linux program, made and linked into the Wine
// prefix; the test plays the device through the peer over a local TCP
// connection (its port in CORLITH_LINE_PEER). No <windows.h> here: its
// macros would hide the platform layer's EV_* and PURGE_* names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/Wait.h"

namespace platform {
class TSerialDevice;
}

namespace testing_support {

// Codes the port reports on this system.
constexpr int kCodeHeldPort = 5;      // ERROR_ACCESS_DENIED: a port opened without sharing
constexpr int kCodeClosedHandle = 6;  // ERROR_INVALID_HANDLE
constexpr int kCodeMissingPort = 2;   // ERROR_FILE_NOT_FOUND
constexpr int kCodeNoThread = 8;      // ERROR_NOT_ENOUGH_MEMORY: a thread that cannot start
// Wine sets on a tty only the rates it has a termios constant for: a
// SetCommState with 14400 or 56000 succeeds and leaves the rate as it was.
// (Windows sets them on a UART; a pty would not show it anyway.)
constexpr bool kLineShowsEveryRate = false;

// The connection to the peer; every test line goes through it.
class TTestRegister {
public:
    TTestRegister();
    ~TTestRegister();
    TTestRegister(const TTestRegister&) = delete;
    TTestRegister& operator=(const TTestRegister&) = delete;

    bool Connected() const;
    // One request line, one reply line ("" when the connection failed).
    std::string Ask(const std::string& Request);

private:
    uintptr_t FSocket;  // SOCKET
    std::string FPending;
};

class TTestLine {
public:
    TTestLine(TTestRegister& Register, int ComNumber);
    bool Ready() const { return FReady; }
    std::string DevicePath() const { return "\\\\.\\COM" + FNumber; }

    // Sends bytes to the port.
    void Send(const std::string& Bytes) const;
    // Reads what the port has sent, until Count bytes or the deadline.
    std::string Receive(size_t Count) const;
    // The rate the port set, as the device side sees it; 0 when unknown.
    uint32_t LineRate() const;
    // Whether the port asked for XON/XOFF on output.
    bool OutputXonXoff() const;
    // The device side goes away.
    void CloseMaster() const;

private:
    TTestRegister& FRegister;
    std::string FNumber;
    bool FReady = false;
};

// Another instance of the program holding the port, for as long as the
// object lives: the port opened through the platform layer. Windows keeps a
// second open out by itself; under Wine, which shares COM ports, the
// layer's own claim on the port does.
class THeldLine {
public:
    explicit THeldLine(const TTestLine& Line);
    ~THeldLine();
    THeldLine(const THeldLine&) = delete;
    THeldLine& operator=(const THeldLine&) = delete;
    bool Held() const { return FDevice != nullptr; }
    void Release();

private:
    std::unique_ptr<platform::TSerialDevice> FDevice;
};

// User plus kernel CPU time of a thread of this process, in 1/100 s.
long ThreadCpuTicks(int Tid);

}  // namespace testing_support
