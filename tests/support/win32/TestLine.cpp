/*
 * Plays the device end of a COM port by sending text requests over one loopback TCP connection,
 * one line out and one line back for each. The register owns the socket and the bytes read past
 * the last reply, and the lines keep a reference to it, so it has to outlive them. Replies are
 * matched to requests by order alone: one Ask has to end before the next begins. Payload bytes
 * travel as hex, so a newline among them can't split a line.
 */
#include "TestLine.h"

#include <chrono>
#include <cstdlib>

#include "platform/SerialDevice.h"

#include <winsock2.h>
#include <windows.h>

namespace testing_support {

namespace {

std::string Hex(const std::string& Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    // The unsigned type keeps C >> 4 within 0 to 15; a negative char would index before the table.
    // Byte 0xA5 gives "a5".
    for (unsigned char C : Bytes) {
        Out += Digits[C >> 4];
        Out += Digits[C & 15];
    }
    return Out;
}

std::string Unhex(const std::string& Text)
{
    std::string Out;
    // Takes two digits at a time; an odd last digit is dropped, so "4a5" gives the one byte 0x4a.
    for (size_t I = 0; I + 1 < Text.size(); I += 2)
        Out += char(std::stoi(Text.substr(I, 2), nullptr, 16));
    return Out;
}

}  // namespace

// FSocket starts invalid, so each early return leaves a register that isn't connected and answers
// every Ask with "".
TTestRegister::TTestRegister() : FSocket(INVALID_SOCKET)
{
    WSADATA Data;
    if (::WSAStartup(MAKEWORD(2, 2), &Data) != 0)
        return;
    const char* Port = std::getenv("CORLITH_LINE_PEER");
    if (!Port || !*Port)
        return;
    SOCKET Socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(u_short(std::atoi(Port)));
    if (Socket != INVALID_SOCKET && ::connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
        ::closesocket(Socket);
        // Marked invalid once closed, or the destructor would close the same handle again.
        Socket = INVALID_SOCKET;
    }
    FSocket = Socket;
}

TTestRegister::~TTestRegister()
{
    if (FSocket != INVALID_SOCKET)
        ::closesocket(FSocket);
    ::WSACleanup();
}

bool TTestRegister::Connected() const
{
    return FSocket != INVALID_SOCKET;
}

std::string TTestRegister::Ask(const std::string& Request)
{
    if (FSocket == INVALID_SOCKET)
        return "";
    const std::string Line = Request + "\n";
    if (::send(FSocket, Line.data(), int(Line.size()), 0) != int(Line.size()))
        return "";
    for (;;) {
        // One recv may bring part of a line or more than one. With "OK\nRA" pending, the reply is
        // "OK" and "RA" waits for the next call.
        if (const auto End = FPending.find('\n'); End != std::string::npos) {
            std::string Reply = FPending.substr(0, End);
            FPending.erase(0, End + 1);
            return Reply;
        }
        char Buffer[65536];
        const int N = ::recv(FSocket, Buffer, sizeof Buffer, 0);
        if (N <= 0)
            return "";
        FPending.append(Buffer, size_t(N));
    }
}

TTestLine::TTestLine(TTestRegister& Register, int ComNumber)
    : FRegister(Register), FNumber(std::to_string(ComNumber))
{
    FReady = FRegister.Ask("OPEN " + FNumber) == "OK";
}

void TTestLine::Send(const std::string& Bytes) const
{
    ASSERT_EQ(FRegister.Ask("SEND " + FNumber + " " + Hex(Bytes)), "OK");
}

std::string TTestLine::Receive(size_t Count) const
{
    // Sent along as 5000 ms, because the recv in Ask has no time limit of its own.
    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(kTestDeadline).count();
    const std::string Reply =
        FRegister.Ask("RECV " + FNumber + " " + std::to_string(Count) + " " + std::to_string(Ms));
    // rfind with position 0 is a prefix test; another reply, "" included, gives no bytes.
    return Reply.rfind("DATA ", 0) == 0 ? Unhex(Reply.substr(5)) : std::string();
}

uint32_t TTestLine::LineRate() const
{
    const std::string Reply = FRegister.Ask("RATE " + FNumber);
    return Reply.rfind("RATE ", 0) == 0 ? uint32_t(std::stoul(Reply.substr(5))) : 0;
}

bool TTestLine::OutputXonXoff() const
{
    return FRegister.Ask("IXON " + FNumber) == "IXON 1";
}

void TTestLine::CloseMaster() const
{
    FRegister.Ask("HANGUP " + FNumber);
}

THeldLine::THeldLine(const TTestLine& Line)
{
    // "\\.\COMn" to "COMn".
    const std::string Path = Line.DevicePath();
    // For "\\.\COM5" the last backslash is at index 3, so the name passed on is "COM5".
    if (platform::TSerialDevice::Open(Path.substr(Path.rfind('\\') + 1), FDevice) != 0)
        FDevice.reset();
}

// Defaulted here because the header only declares TSerialDevice, and unique_ptr needs the whole
// type to delete it.
THeldLine::~THeldLine() = default;

void THeldLine::Release()
{
    FDevice.reset();
}

long ThreadCpuTicks(int Tid)
{
    HANDLE Thread = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, DWORD(Tid));
    if (!Thread)
        return 0;
    FILETIME Created, Exited, Kernel, User;
    long Ticks = 0;
    if (::GetThreadTimes(Thread, &Created, &Exited, &Kernel, &User)) {
        auto Hundreds = [](const FILETIME& T) { return (uint64_t(T.dwHighDateTime) << 32) | T.dwLowDateTime; };
        // Kernel 300000 plus user 1200000 units make 1500000, which is 15 ticks.
        Ticks = long((Hundreds(Kernel) + Hundreds(User)) / 100000);  // 100 ns units to 1/100 s
    }
    ::CloseHandle(Thread);
    return Ticks;
}

}  // namespace testing_support
