// corlith-line-peer: the device side of the Windows serial tests. Wine maps
// COMn to $WINEPREFIX/dosdevices/comN; this Linux program makes a pty per
// COM number, links comN to its slave, and plays the device on the master
// as the test tells it over a local TCP connection (a Windows test cannot
// open a pty itself).
//
//   corlith-line-peer DOSDEVICES PORTFILE
//
// Writes the TCP port it listens on (127.0.0.1) to PORTFILE, then serves one
// connection after another. Requests are lines, each answered by one line:
//   OPEN n              a fresh pty linked as comN            -> OK
//   SEND n HEX          bytes to the port                     -> OK
//   RECV n COUNT MS     up to COUNT bytes the port sent, waiting at most MS
//                                                             -> DATA HEX
//   RATE n              the line rate the port set            -> RATE baud
//   IXON n              XON/XOFF on output set by the port    -> IXON 0|1
//   HANGUP n            the master closed: the line is gone   -> OK
// A failed request answers ERR with the reason. Ends on SIGTERM or SIGINT
// and removes its links.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/LineRate.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

volatile std::sig_atomic_t Stopping = 0;

void OnSignal(int)
{
    Stopping = 1;
}

struct TPty {
    int Master = -1;
    fs::path Link;
    ~TPty()
    {
        if (Master >= 0)
            ::close(Master);
        std::error_code Ignored;
        if (!Link.empty())
            fs::remove(Link, Ignored);
    }
};

std::string Hex(const std::string& Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    for (unsigned char C : Bytes) {
        Out += Digits[C >> 4];
        Out += Digits[C & 15];
    }
    return Out;
}

std::string Unhex(const std::string& Text)
{
    std::string Out;
    for (size_t I = 0; I + 1 < Text.size(); I += 2)
        Out += char(std::stoi(Text.substr(I, 2), nullptr, 16));
    return Out;
}

class TPeer {
public:
    explicit TPeer(fs::path DosDevices) : FDosDevices(std::move(DosDevices)) {}

    std::string Handle(const std::string& Line)
    {
        std::istringstream In(Line);
        std::string Verb;
        int Number = 0;
        In >> Verb >> Number;
        if (Verb == "OPEN")
            return Open(Number);
        TPty* Pty = Find(Number);
        if (!Pty)
            return "ERR no pty for com" + std::to_string(Number);
        if (Verb == "SEND") {
            std::string Data;
            In >> Data;
            const std::string Bytes = Unhex(Data);
            if (::write(Pty->Master, Bytes.data(), Bytes.size()) != ssize_t(Bytes.size()))
                return "ERR write: " + std::string(std::strerror(errno));
            return "OK";
        }
        if (Verb == "RECV") {
            size_t Count = 0;
            int Ms = 0;
            In >> Count >> Ms;
            return "DATA " + Hex(Receive(*Pty, Count, std::chrono::milliseconds(Ms)));
        }
        if (Verb == "RATE") {
            uint32_t Baud = 0;
            if (const int Error = platform::GetLineRate(Pty->Master, Baud))
                return "ERR rate: " + std::string(std::strerror(Error));
            return "RATE " + std::to_string(Baud);
        }
        if (Verb == "IXON") {
            termios Tio{};
            if (::tcgetattr(Pty->Master, &Tio) != 0)
                return "ERR tcgetattr: " + std::string(std::strerror(errno));
            return std::string("IXON ") + ((Tio.c_iflag & IXON) ? "1" : "0");
        }
        if (Verb == "HANGUP") {
            ::close(Pty->Master);
            Pty->Master = -1;
            return "OK";
        }
        return "ERR unknown request: " + Line;
    }

private:
    TPty* Find(int Number)
    {
        auto It = FPtys.find(Number);
        return It == FPtys.end() || It->second->Master < 0 ? nullptr : It->second.get();
    }

    std::string Open(int Number)
    {
        FPtys.erase(Number);
        auto Pty = std::make_unique<TPty>();
        Pty->Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (Pty->Master < 0 || ::grantpt(Pty->Master) != 0 || ::unlockpt(Pty->Master) != 0)
            return "ERR pty: " + std::string(std::strerror(errno));
        const std::string Slave = ::ptsname(Pty->Master);
        // A serial line has no line discipline of its own: raw, as a
        // UART's driver would leave it to the program.
        termios Tio{};
        if (::tcgetattr(Pty->Master, &Tio) == 0) {
            ::cfmakeraw(&Tio);
            ::tcsetattr(Pty->Master, TCSANOW, &Tio);
        }
        // Wine looks COM names up in lower case.
        Pty->Link = FDosDevices / ("com" + std::to_string(Number));
        std::error_code Error;
        fs::remove(Pty->Link, Error);
        fs::create_symlink(Slave, Pty->Link, Error);
        if (Error)
            return "ERR link " + Pty->Link.string() + ": " + Error.message();
        FPtys[Number] = std::move(Pty);
        return "OK";
    }

    static std::string Receive(TPty& Pty, size_t Count, std::chrono::milliseconds Bound)
    {
        std::string Got;
        const auto End = std::chrono::steady_clock::now() + Bound;
        while (Got.size() < Count) {
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(End - std::chrono::steady_clock::now());
            if (Left.count() <= 0)
                break;
            pollfd Fd{Pty.Master, POLLIN, 0};
            if (::poll(&Fd, 1, int(std::min<long long>(Left.count(), 50))) <= 0)
                continue;
            char Buffer[4096];
            const ssize_t N = ::read(Pty.Master, Buffer, std::min(sizeof Buffer, Count - Got.size()));
            if (N > 0)
                Got.append(Buffer, size_t(N));
            else if (N < 0 && errno != EAGAIN && errno != EINTR)
                break;
            else
                std::this_thread::sleep_for(1ms);  // EIO while no slave is open
        }
        return Got;
    }

    fs::path FDosDevices;
    std::map<int, std::unique_ptr<TPty>> FPtys;
};

// Serves one connection until it closes or the peer is stopped.
void Serve(TPeer& Peer, int Client)
{
    std::string Pending;
    while (!Stopping) {
        pollfd Fd{Client, POLLIN, 0};
        if (::poll(&Fd, 1, 200) <= 0)
            continue;
        char Buffer[65536];
        const ssize_t N = ::read(Client, Buffer, sizeof Buffer);
        if (N <= 0)
            return;
        Pending.append(Buffer, size_t(N));
        for (size_t End; (End = Pending.find('\n')) != std::string::npos;) {
            std::string Line = Pending.substr(0, End);
            Pending.erase(0, End + 1);
            if (!Line.empty() && Line.back() == '\r')
                Line.pop_back();
            const std::string Reply = Peer.Handle(Line) + "\n";
            if (::send(Client, Reply.data(), Reply.size(), MSG_NOSIGNAL) != ssize_t(Reply.size()))
                return;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: corlith-line-peer DOSDEVICES PORTFILE\n");
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    if (Listener < 0 || ::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
        ::listen(Listener, 4) != 0 || ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
        std::perror("corlith-line-peer: listen");
        return 1;
    }
    {
        const std::string Temporary = std::string(argv[2]) + ".tmp";
        FILE* File = std::fopen(Temporary.c_str(), "w");
        if (!File || std::fprintf(File, "%d\n", ntohs(Address.sin_port)) < 0 || std::fclose(File) != 0 ||
            std::rename(Temporary.c_str(), argv[2]) != 0) {
            std::perror("corlith-line-peer: port file");
            return 1;
        }
    }
    TPeer Peer(argv[1]);
    while (!Stopping) {
        pollfd Fd{Listener, POLLIN, 0};
        if (::poll(&Fd, 1, 200) <= 0)
            continue;
        const int Client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (Client < 0)
            continue;
        Serve(Peer, Client);
        ::close(Client);
    }
    ::close(Listener);
    return 0;
}
