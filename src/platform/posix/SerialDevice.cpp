#include "SerialDeviceSystem.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#if defined(TIOCGICOUNT) || defined(TIOCGSERIAL)
#include <linux/serial.h>
#endif

#include "platform/DriverStandIn.h"
#include "platform/OutputDrain.h"
#include "platform/posix/ComRegister.h"
#include "platform/posix/LineRate.h"
#include "platform/PlatformCalls.h"
#include "PortGuard.h"
#include "TransferSystem.h"

namespace platform {

namespace {

// How often the wait looks at the line counters of a real UART and at an
// output queue that is still draining; a pty needs neither.
constexpr int kLinePollMs = 20;

// Events that only the line counters of a UART can tell.
constexpr uint32_t kLineCounterEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR;

speed_t SpeedConstant(uint32_t Baud)
{
    switch (Baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;  // no constant: set by number
    }
}

int MakeRaw(int Fd)
{
    termios Tio;
    if (::tcgetattr(Fd, &Tio) != 0)
        return errno;
    ::cfmakeraw(&Tio);
    Tio.c_cflag |= CLOCAL | CREAD;
    Tio.c_cc[VMIN] = 1;
    Tio.c_cc[VTIME] = 0;
    if (::tcsetattr(Fd, TCSANOW, &Tio) != 0)
        return errno;
    return 0;
}

// Sets or clears a modem control line; a line without them (a pty) ignores it.
void SetModemLine(int Fd, int Line, bool On)
{
    ::ioctl(Fd, On ? TIOCMBIS : TIOCMBIC, &Line);
}

// Bytes the driver still holds for output.
int OutputQueued(int Fd, uint32_t& Count)
{
    if (TDriverStandIn* StandIn = DriverStandIn())
        return StandIn->OutputQueued(Count);
    int Queued = 0;
    if (::ioctl(Fd, TIOCOUTQ, &Queued) != 0)
        return errno;
    Count = Queued > 0 ? uint32_t(Queued) : 0;
    return 0;
}

// The driver's low-latency flag: a USB adapter then hands received bytes
// over at once instead of after its latency timer (16 ms on FTDI chips).
// Drivers without the request (a pty) refuse it with ENOTTY or EINVAL.
int GetLowLatency(int Fd, bool& On)
{
    if (TDriverStandIn* StandIn = DriverStandIn())
        return StandIn->GetLowLatency(On);
#ifdef TIOCGSERIAL
    serial_struct Serial{};
    if (::ioctl(Fd, TIOCGSERIAL, &Serial) != 0)
        return errno;
    On = (Serial.flags & ASYNC_LOW_LATENCY) != 0;
    return 0;
#else
    (void)Fd;
    (void)On;
    return ENOTTY;
#endif
}

int SetLowLatency(int Fd, bool On)
{
    if (TDriverStandIn* StandIn = DriverStandIn())
        return StandIn->SetLowLatency(On);
#ifdef TIOCSSERIAL
    serial_struct Serial{};
    if (::ioctl(Fd, TIOCGSERIAL, &Serial) != 0)
        return errno;
    if (On)
        Serial.flags |= ASYNC_LOW_LATENCY;
    else
        Serial.flags &= ~ASYNC_LOW_LATENCY;
    if (::ioctl(Fd, TIOCSSERIAL, &Serial) != 0)
        return errno;
    return 0;
#else
    (void)Fd;
    (void)On;
    return ENOTTY;
#endif
}

}  // namespace

int TSerialDevice::Open(const std::string& ComName, std::unique_ptr<TSerialDevice>& Device)
{
    NoteCall(TPlatformCall::Open);
    const std::string Path = DevicePathForComName(ComName);
    NoteRefusal(ComName, {});
    // A register link whose device has changed since it was made (its
    // simulator has ended and another program has the pty) is not used.
    if (const int Number = ComNumberOfRegisterName(ComName)) {
        const std::string Folder = ComRegisterFolder();
        if (!Folder.empty() && Path == Folder + "/" + ComName)
            if (std::string Why = StaleLinkReason(Folder, Number, ConsoleSources()); !Why.empty()) {
                NoteRefusal(ComName, Why);
                return ESTALE;
            }
    }
    // The name is resolved once, to a descriptor that opens nothing yet; the
    // checks look at that node and the open reopens that very node, so that
    // a link changed meanwhile cannot lead the open elsewhere.
    const int Node = ::open(Path.c_str(), O_PATH | O_CLOEXEC);
    if (Node < 0)
        return errno;
    const std::string NodeLink = "/proc/self/fd/" + std::to_string(Node);
    struct stat Info;
    if (::fstat(Node, &Info) != 0) {
        const int Error = errno;
        ::close(Node);
        return Error;
    }
    if (S_ISCHR(Info.st_mode)) {
        // Never a console, a terminal in use or a port another program
        // holds: the open below would set it raw and the frames would go
        // into it. OpenFailureText tells the reason kept here.
        char Target[4096];
        const ssize_t Size = ::readlink(NodeLink.c_str(), Target, sizeof Target - 1);
        const std::string Real = Size > 0 ? std::string(Target, size_t(Size)) : Path;
        const std::string Named = Real == Path ? Path : Path + " (" + Real + ")";
        int Code = 0;
        const std::string Why = NodeRefusal(Named, Real, Info.st_rdev, ConsoleSources(), Code);
        if (Code != 0) {
            ::close(Node);
            NoteRefusal(ComName, Why);
            return Code;
        }
    }
    const int Fd = ::open(NodeLink.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int OpenError = errno;
    ::close(Node);
    if (Fd < 0)
        return OpenError;
    auto Fail = [Fd](int Error) {
        ::close(Fd);
        return Error;
    };
    // The exclusive flag belongs to the tty, not to an open: another
    // program's flag makes the line busy (the kernel refuses everyone but
    // root; root is refused here), and only a flag this open set is cleared.
#ifdef TIOCGEXCL
    int HeldExclusive = 0;
    if (::ioctl(Fd, TIOCGEXCL, &HeldExclusive) != 0)
        return Fail(errno);
    if (HeldExclusive)
        return Fail(EBUSY);
#endif
    // The lock stops root too; whoever holds it may set the flag, so a
    // failed lock leaves the flag alone.
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0)
        return Fail(errno);
    // TIOCEXCL keeps other users out.
    if (::ioctl(Fd, TIOCEXCL) != 0)
        return Fail(errno);
    if (const int Error = MakeRaw(Fd)) {
        ::ioctl(Fd, TIOCNXCL);
        return Fail(Error);
    }
    auto System = std::make_unique<TSystem>(Fd, Path);
    // Low latency where the driver has it; one that refuses (a pty) or
    // already has it on is left as it is, and only a flag set here is put
    // back at close.
    bool LowLatency = false;
    if (GetLowLatency(Fd, LowLatency) == 0 && !LowLatency && SetLowLatency(Fd, true) == 0)
        System->FLowLatencySet = true;
    if (const int Error = System->InitEventWait())
        return Error;  // the destructor closes what was opened
    Device.reset(new TSerialDevice(Path, std::move(System)));
    return 0;
}

TSerialDevice::TSystem::TSystem(int Fd, std::string Path) : FFd(Fd), FPath(std::move(Path)) {}

TSerialDevice::TSystem::~TSystem()
{
    NoteCall(TPlatformCall::Close);
    for (int Fd : {FEpollFd, FStopFd, FKickFd})
        if (Fd >= 0)
            ::close(Fd);
    if (FLowLatencySet)
        SetLowLatency(FFd, false);
    // A pty keeps its exclusive flag while the master lives; clear it so
    // that the next open (of this program or another) is not refused. The
    // flag is this open's: Open refuses a line whose flag is already set.
    ::ioctl(FFd, TIOCNXCL);
    ::close(FFd);  // also drops the lock
}

int TSerialDevice::TSystem::InitEventWait()
{
    FEpollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (FEpollFd < 0)
        return errno;
    FStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FStopFd < 0)
        return errno;
    FKickFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FKickFd < 0)
        return errno;
    // Edge-triggered: one wake per arrival of new bytes, none for bytes that
    // merely stay unread.
    epoll_event Tty{};
    Tty.events = EPOLLIN | EPOLLET;
    Tty.data.fd = FFd;
    epoll_event Stop{};
    Stop.events = EPOLLIN;
    Stop.data.fd = FStopFd;
    epoll_event Kick{};
    Kick.events = EPOLLIN;
    Kick.data.fd = FKickFd;
    if (::epoll_ctl(FEpollFd, EPOLL_CTL_ADD, FFd, &Tty) != 0
        || ::epoll_ctl(FEpollFd, EPOLL_CTL_ADD, FStopFd, &Stop) != 0
        || ::epoll_ctl(FEpollFd, EPOLL_CTL_ADD, FKickFd, &Kick) != 0)
        return errno;
#ifdef TIOCGICOUNT
    serial_icounter_struct Counters{};
    if (::ioctl(FFd, TIOCGICOUNT, &Counters) == 0) {
        FHasLineCounters = true;
        FCounters = {Counters.cts, Counters.dsr, Counters.rng, Counters.dcd, Counters.brk,
                     Counters.frame + Counters.overrun + Counters.parity + Counters.buf_overrun};
    }
#endif
    return 0;
}

int TSerialDevice::TSystem::SetQueueSizes(uint32_t InQueue, uint32_t /*OutQueue*/)
{
    NoteCall(TPlatformCall::QueueSizes);
    std::lock_guard Lock(FMutex);
    FInQueueSize = InQueue;
    return 0;
}

int TSerialDevice::TSystem::SetLineSettings(const TLineSettings& S)
{
    NoteCall(TPlatformCall::LineSettings);
    if (S.BaudRate == 0)
        return EINVAL;  // a rate of 0 would hang the line up
    termios Tio;
    if (::tcgetattr(FFd, &Tio) != 0)
        return errno;
    ::cfmakeraw(&Tio);
    Tio.c_cflag |= CLOCAL | CREAD;
    Tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (S.ByteSize) {
    case 5: Tio.c_cflag |= CS5; break;
    case 6: Tio.c_cflag |= CS6; break;
    case 7: Tio.c_cflag |= CS7; break;
    default: Tio.c_cflag |= CS8; break;
    }
    switch (S.Parity) {
    case TParityKind::None: break;
    case TParityKind::Odd: Tio.c_cflag |= PARENB | PARODD; break;
    case TParityKind::Even: Tio.c_cflag |= PARENB; break;
    case TParityKind::Mark: Tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case TParityKind::Space: Tio.c_cflag |= PARENB | CMSPAR; break;
    }
    if (S.StopBits != TStopBitsKind::One)
        Tio.c_cflag |= CSTOPB;  // 1.5 exists only with 5 data bits, where CSTOPB gives it
    if (S.OutxCtsFlow || S.RtsControl == TRtsControl::Handshake)
        Tio.c_cflag |= CRTSCTS;
    Tio.c_iflag &= ~(INPCK | IGNPAR | IXON | IXOFF | IXANY);
    Tio.c_iflag |= S.ParityCheck ? INPCK : IGNPAR;
    if (S.OutX)
        Tio.c_iflag |= IXON;
    if (S.InX)
        Tio.c_iflag |= IXOFF;
    Tio.c_cc[VSTART] = S.XonChar;
    Tio.c_cc[VSTOP] = S.XoffChar;
    Tio.c_cc[VMIN] = 1;
    Tio.c_cc[VTIME] = 0;
    const speed_t Speed = SpeedConstant(S.BaudRate);
    if (Speed != 0) {
        ::cfsetispeed(&Tio, Speed);
        ::cfsetospeed(&Tio, Speed);
    }
    // A new rate waits for the bytes written at the old one: first for the
    // driver's queue (bounded), then, through TCSADRAIN, for the UART's
    // transmitter, which the driver bounds itself. Other changes apply at
    // once, as they always have.
    TTransmitter Before;
    {
        std::lock_guard Lock(FMutex);
        Before = FTransmitter;
    }
    const bool RateChange = Before.Rate != 0 && S.BaudRate != Before.Rate;
    if (RateChange)
        if (const int Error = DrainOutput(
                Before, [this](uint32_t& Count) { return OutputQueued(FFd, Count); }))
            return Error;
    if (::tcsetattr(FFd, RateChange ? TCSADRAIN : TCSANOW, &Tio) != 0)
        return errno;
    if (Speed == 0)
        if (const int Error = SetLineRate(FFd, S.BaudRate, RateChange))
            return Error;
    std::lock_guard Lock(FMutex);
    FTransmitter.Rate = S.BaudRate;
    FTransmitter.BitsPerChar = BitsPerChar(S);
    if (S.DtrControl != TDtrControl::Handshake)
        SetModemLine(FFd, TIOCM_DTR, S.DtrControl == TDtrControl::Enable);
    if (S.RtsControl == TRtsControl::Enable || S.RtsControl == TRtsControl::Disable)
        SetModemLine(FFd, TIOCM_RTS, S.RtsControl == TRtsControl::Enable);
    return 0;
}

int TSerialDevice::TSystem::SetTimeouts(const TTimeouts& Timeouts)
{
    NoteCall(TPlatformCall::Timeouts);
    std::lock_guard Lock(FMutex);
    FTimeouts = Timeouts;
    return 0;
}

int TSerialDevice::TSystem::BytesWaiting(int32_t& Count)
{
    NoteCall(TPlatformCall::Status);
    int Waiting = 0;
    if (::ioctl(FFd, FIONREAD, &Waiting) != 0)
        return errno;
    Count = Waiting;
    return 0;
}

int TSerialDevice::TSystem::Purge(uint32_t Flags)
{
    NoteCall(TPlatformCall::Purge);
    if (Flags & (PURGE_TXABORT | PURGE_RXABORT)) {
        std::lock_guard Lock(FMutex);
        for (TTransfer::TSystem* Transfer : FTransfers)
            if (Flags & (Transfer->IsWrite() ? PURGE_TXABORT : PURGE_RXABORT))
                Transfer->Abort();
    }
    const bool Tx = Flags & PURGE_TXCLEAR;
    const bool Rx = Flags & PURGE_RXCLEAR;
    if (Tx || Rx) {
        std::lock_guard Lock(FReadMutex);
        if (::tcflush(FFd, Tx && Rx ? TCIOFLUSH : Tx ? TCOFLUSH : TCIFLUSH) != 0)
            return errno;
        if (Rx) {
            // What was discarded is unknown: count afresh from an empty queue.
            FConsumed = 0;
            FReportedTotal = 0;
        }
    }
    return 0;
}

int TSerialDevice::TSystem::StartTransfer(TTransferJob Job, int32_t& Done, std::unique_ptr<TTransfer>& Pending)
{
    int Error = 0;
    if (Job.Step(false, -1, Error)) {
        Done = Job.Done;
        return Error;
    }
    const int AbortFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (AbortFd < 0)
        return errno;
    try {
        Pending.reset(new TTransfer(std::make_unique<TTransfer::TSystem>(*this, Job, AbortFd)));
    } catch (const std::system_error& E) {
        ::close(AbortFd);  // no worker could be started
        return E.code().value();
    }
    return EINPROGRESS;
}

int TSerialDevice::TSystem::StartWrite(const void* Buffer, int32_t Count, int32_t& Done,
                              std::unique_ptr<TTransfer>& Pending)
{
    NoteCall(TPlatformCall::Write);
    if (Count < 0)
        return EINVAL;
    TTimeouts Timeouts;
    {
        std::lock_guard Lock(FMutex);
        Timeouts = FTimeouts;
    }
    const int Result =
        StartTransfer(TTransferJob(FFd, true, const_cast<void*>(Buffer), Count, Timeouts), Done, Pending);
    if (Result == 0 && Done > 0)
        NoteWritten(Done);
    return Result;
}

int TSerialDevice::TSystem::StartRead(void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending)
{
    NoteCall(TPlatformCall::Read);
    if (Count < 0)
        return EINVAL;
    TTimeouts Timeouts;
    {
        std::lock_guard Lock(FMutex);
        Timeouts = FTimeouts;
    }
    TTransferJob Job(FFd, false, Buffer, Count, Timeouts);
    Job.ReadLock = &FReadMutex;
    Job.Consumed = &FConsumed;
    return StartTransfer(Job, Done, Pending);
}

void TSerialDevice::TSystem::Register(TTransfer::TSystem* Transfer)
{
    std::lock_guard Lock(FMutex);
    FTransfers.push_back(Transfer);
}

void TSerialDevice::TSystem::Unregister(TTransfer::TSystem* Transfer)
{
    std::lock_guard Lock(FMutex);
    std::erase(FTransfers, Transfer);
}

void TSerialDevice::TSystem::NoteWritten(int32_t Count)
{
    {
        // Stamped once the bytes are in the driver's hands, after those
        // still leaving.
        std::lock_guard Lock(FMutex);
        FTransmitter.Sent(uint32_t(Count), TTransmitter::TClock::now());
        FWritten = true;
    }
    const uint64_t One = 1;
    [[maybe_unused]] ssize_t Ignored = ::write(FKickFd, &One, sizeof One);
}

void TSerialDevice::TSystem::RaiseEvents(uint32_t Events)
{
    {
        std::lock_guard Lock(FMutex);
        FRaised |= Events;
    }
    const uint64_t One = 1;
    [[maybe_unused]] ssize_t Ignored = ::write(FKickFd, &One, sizeof One);
}

int TSerialDevice::TSystem::SetEventMask(uint32_t Mask)
{
    NoteCall(TPlatformCall::EventMask);
    std::lock_guard Lock(FMutex);
    FMask = Mask;
    return 0;
}

TSerialDevice::TWaitPath TSerialDevice::TSystem::WaitPath() const
{
    return TWaitPath::SystemWait;
}

void TSerialDevice::TSystem::StopWait()
{
    const uint64_t One = 1;
    [[maybe_unused]] ssize_t Ignored = ::write(FStopFd, &One, sizeof One);
}

uint32_t TSerialDevice::TSystem::PollLineCounters()
{
    uint32_t Found = 0;
#ifdef TIOCGICOUNT
    serial_icounter_struct C{};
    if (::ioctl(FFd, TIOCGICOUNT, &C) != 0)
        return 0;
    const TLineCounters Now{C.cts, C.dsr, C.rng, C.dcd, C.brk, C.frame + C.overrun + C.parity + C.buf_overrun};
    if (Now.Cts != FCounters.Cts) Found |= EV_CTS;
    if (Now.Dsr != FCounters.Dsr) Found |= EV_DSR;
    if (Now.Rng != FCounters.Rng) Found |= EV_RING;
    if (Now.Dcd != FCounters.Dcd) Found |= EV_RLSD;
    if (Now.Brk != FCounters.Brk) Found |= EV_BREAK;
    if (Now.Errors != FCounters.Errors) Found |= EV_ERR;
    FCounters = Now;
#endif
    return Found;
}

bool TSerialDevice::TSystem::NewBytesArrived()
{
    std::lock_guard Lock(FReadMutex);
    int Waiting = 0;
    if (::ioctl(FFd, FIONREAD, &Waiting) != 0)
        return true;  // let the reader meet the failure
    const uint64_t Total = FConsumed + uint64_t(Waiting);
    if (Total <= FReportedTotal)
        return false;
    FReportedTotal = Total;
    return true;
}

int TSerialDevice::TSystem::WaitEvent(uint32_t& Events)
{
    NoteCall(TPlatformCall::WaitEvent);
    if (FHungUp)
        return EIO;
    for (;;) {
        uint32_t Mask;
        {
            std::lock_guard Lock(FMutex);
            Mask = FMask;
        }
        const bool Polling = FTxDraining || (FHasLineCounters && (Mask & kLineCounterEvents));
        epoll_event Ready[3];
        const int Count = ::epoll_wait(FEpollFd, Ready, 3, Polling ? kLinePollMs : -1);
        if (Count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bool Stop = false, Received = false, HungUp = false;
        for (int I = 0; I < Count; ++I) {
            const int Fd = Ready[I].data.fd;
            if (Fd == FStopFd) {
                Stop = true;
            } else if (Fd == FKickFd) {
                uint64_t Value;
                [[maybe_unused]] ssize_t Ignored = ::read(FKickFd, &Value, sizeof Value);
            } else {
                Received |= (Ready[I].events & EPOLLIN) != 0;
                HungUp |= (Ready[I].events & (EPOLLHUP | EPOLLERR)) != 0;
            }
        }
        if (Stop)
            return ECANCELED;  // the stop eventfd stays readable: every later wait ends too
        // The tty may wake its waiters again for bytes already reported.
        if (Received && !HungUp)
            Received = NewBytesArrived();
        uint32_t Found = Received ? EV_RXCHAR : 0;
        uint32_t InQueueSize;
        {
            std::lock_guard Lock(FMutex);
            Found |= FRaised;
            FRaised = 0;
            if (FWritten) {
                FWritten = false;
                FTxDraining = true;
            }
            Mask = FMask;
            InQueueSize = FInQueueSize;
        }
        if (FTxDraining) {
            int Queued = 0;
            if (::ioctl(FFd, TIOCOUTQ, &Queued) != 0 || Queued <= 0) {
                Found |= EV_TXEMPTY;
                FTxDraining = false;
            }
        }
        if (Received && InQueueSize > 0 && (Mask & EV_RX80FULL)) {
            int Waiting = 0;
            if (::ioctl(FFd, FIONREAD, &Waiting) == 0 && uint64_t(Waiting) * 10 >= uint64_t(InQueueSize) * 8)
                Found |= EV_RX80FULL;
        }
        if (FHasLineCounters)
            Found |= PollLineCounters();
        if (HungUp) {
            // Reported once as received characters, so that the reader meets
            // the failure; the next wait fails.
            FHungUp = true;
            if (!(Mask & EV_RXCHAR))
                return EIO;
            Found |= EV_RXCHAR;
        }
        Found &= Mask;
        if (Found) {
            Events = Found;
            return 0;
        }
    }
}

}  // namespace platform
