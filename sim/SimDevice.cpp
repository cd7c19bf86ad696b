/*
 * Plays the device on a pseudo terminal in real time, with one thread that does all the line work.
 * Bytes are taken into a queue stamped with the rate and time they came at, judged against the
 * device's rate, and fed to the command or request parser. A complete frame changes the device's
 * state and is answered through the fault checks, the waits and the paced writer. Status, flash,
 * faults and outbox are shared with callers under one mutex. Waits go through a sleep that goes on
 * collecting bytes and reports a stop, so handlers must give up when it returns false.
 */
#include "SimDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "SimPty.h"
#include "SimTrace.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// While no tool holds the slave open the master reports POLLHUP at once;
// the device then looks again this often instead of spinning.
constexpr auto kIdleRecheck = 25ms;
// A write that makes no progress for this long (a tool that stopped
// reading) is given up and the rest of the frame dropped.
constexpr auto kWriteStall = 2s;
// Closing the master discards what the tool has not read yet: the device
// lingers this long after its last answer before it vanishes, as the bytes
// already on a wire would still arrive.
constexpr auto kVanishLinger = 100ms;
// Reads of at most this many bytes are judged again while they cross the line.
constexpr size_t kRecheckedBytes = 16;
// A UART frame of 8N1: start bit, 8 data bits, stop bit.
constexpr int kBitsPerByte = 10;

const char* const kReadyText = "READY TO UPGRADE";
const char* const kOfflineText = "GOING OFFLINE";
const char* const kPairedText = "NUM_PAIRED_DEV_RESP";
const char* const kBtStatusText = "BT_STATUS_RESP";

// At 4800 baud one byte takes 10/4800 s, about 2.08 ms, and eight take 16.7 ms. A rate of zero or
// less gives no time at all, which also keeps the division from zero.
Clock::duration ByteTime(int Baud, size_t Count)
{
    if (Baud <= 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(Count) * kBitsPerByte / Baud));
}

// Adds to an eventfd counter, which keeps the descriptor readable until someone reads it. The stop
// descriptor is not drained, so once signalled each later poll sees it, however deep in a handler
// the thread was.
void Signal(int Fd)
{
    const uint64_t One = 1;
    [[maybe_unused]] ssize_t N = ::write(Fd, &One, sizeof One);
}

// One read takes the whole counter, so several signals may collapse into one wake. Whoever drains
// must therefore take everything that is queued.
void Drain(int Fd)
{
    uint64_t Value;
    [[maybe_unused]] ssize_t N = ::read(Fd, &Value, sizeof Value);
}

// Noise between frames: no 0x55 and no 0x10, so it starts no frame of
// either mode.
constexpr uint8_t kNoise[] = {0x00, 0xFF, 0xAA, 0x7E, 0x03, 0x30, 0x3F, 0x05, 0xC3};

std::string StatusMeaning(uint8_t Type, uint8_t Status)
{
    return "response to " + RequestName(Type) + ", status " + std::to_string(Status);
}

}  // namespace

// The flash starts as if erased, all 0xFF. The faults are copied from the stored options because
// the parameter has been moved from. They then live on their own, as their counters are used up
// during the run.
TSimDevice::TSimDevice(TSimOptions Options)
    : FOptions(std::move(Options)), FFaults(FOptions.Faults), FFlash(FlashSize, 0xFF)
{
    if (FOptions.StartInBootLoader) {
        FStatus.Mode = TDeviceMode::dmData;
        FStatus.DeviceBaud = DataBaud;
    }
}

TSimDevice::~TSimDevice()
{
    Stop();
}

// Change runs with FMutex held, so it works on the fields directly and not through the getters,
// which lock the same mutex. The notification comes after the unlock so that a woken waiter can
// take the mutex at once.
template <class F> void TSimDevice::Update(F Change)
{
    {
        std::lock_guard Lock(FMutex);
        Change();
    }
    FChanged.notify_all();
}

void TSimDevice::Start()
{
    // A second call while the thread exists does nothing.
    if (FThread.joinable())
        return;
    FTrace = std::make_unique<TTrace>(FOptions.TraceFile);
    FPty = std::make_unique<TPtyMaster>();
    // The link needs the slave's path, so the pty comes first. The thread is started last because
    // it uses the trace, the pty and both descriptors without checking that they are set up.
    FLink = std::make_unique<TComLink>(FOptions.ComNumber, FPty->SlavePath(), FOptions.ReplaceLiveLink);
    FStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FStopFd < 0 || FWakeFd < 0) {
        const int E = errno;
        FLink.reset();
        FPty.reset();
        throw ESim(std::string("cannot start the simulated device: ") + std::strerror(E));
    }
    Update([&] {
        FStatus.Present = true;
        FStatus.SlavePath = FPty->SlavePath();
        FLinkPath = FLink->Path();
    });
    FTrace->Event("COM" + std::to_string(FOptions.ComNumber) + " is " + FPty->SlavePath() +
                  (FOptions.StartInBootLoader ? " (boot loader, 38400 baud)" : " (command mode, 4800 baud)"));
    FThread = std::thread([this] { Run(); });
}

void TSimDevice::Stop()
{
    // The thread must be gone before the pty, the link and the descriptors are, since it uses them
    // without a lock. Setting the descriptors to -1 afterwards lets Stop run again, as the
    // destructor does, without closing a number twice.
    if (FThread.joinable()) {
        Signal(FStopFd);
        FThread.join();
    }
    FLink.reset();
    FPty.reset();
    if (FStopFd >= 0)
        ::close(FStopFd);
    if (FWakeFd >= 0)
        ::close(FWakeFd);
    FStopFd = FWakeFd = -1;
    Update([&] { FStatus.Present = false; });
}

std::string TSimDevice::LinkPath() const
{
    std::lock_guard Lock(FMutex);
    return FLinkPath;
}

std::string TSimDevice::SlavePath() const
{
    std::lock_guard Lock(FMutex);
    return FStatus.SlavePath;
}

TSimStatus TSimDevice::Status() const
{
    std::lock_guard Lock(FMutex);
    return FStatus;
}

TSimCounters TSimDevice::Counters() const
{
    std::lock_guard Lock(FMutex);
    return FStatus.Counters;
}

TDeviceMode TSimDevice::Mode() const
{
    std::lock_guard Lock(FMutex);
    return FStatus.Mode;
}

int TSimDevice::DeviceBaud() const
{
    std::lock_guard Lock(FMutex);
    return FStatus.DeviceBaud;
}

bool TSimDevice::StartAppAccepted() const
{
    std::lock_guard Lock(FMutex);
    return FStatus.StartAppAccepted;
}

std::vector<uint8_t> TSimDevice::Flash() const
{
    std::lock_guard Lock(FMutex);
    return FFlash;
}

bool TSimDevice::WaitUntil(const std::function<bool(const TSimStatus&)>& Condition,
                           std::chrono::milliseconds Timeout) const
{
    // Condition is called with FMutex held and has to judge by the status it is given. On a
    // timeout the result is what Condition says at that moment, so a change that came just in time
    // still counts.
    std::unique_lock Lock(FMutex);
    return FChanged.wait_until(Lock, Clock::now() + Timeout, [&] { return Condition(FStatus); });
}

// Returns a copy. The device thread takes such a snapshot to handle a step under one set of
// faults, while the counters that are used up are read and changed in FFaults itself, under the
// lock.
TSimFaults TSimDevice::Faults() const
{
    std::lock_guard Lock(FMutex);
    return FFaults;
}

void TSimDevice::SetFaults(const TSimFaults& Faults)
{
    Update([&] { FFaults = Faults; });
}

void TSimDevice::SendReply(const std::string& Text)
{
    SendRaw(BuildReply(Text));
}

void TSimDevice::SendRaw(const TBytes& Bytes)
{
    {
        // The bytes are queued before the wake. Serve drains the wake before it empties the
        // outbox, so bytes added in between are either taken in that round or cause another.
        std::lock_guard Lock(FMutex);
        FOutbox.push_back(Bytes);
    }
    if (FWakeFd >= 0)
        Signal(FWakeFd);
}

void TSimDevice::NoteError(const std::string& Text)
{
    FTrace->Event("error: " + Text);
    Update([&] { FStatus.Error = Text; });
}

void TSimDevice::NoteLine(TLineEvent::TKind Kind, uint8_t Type, Clock::time_point Time)
{
    // The observer runs on the device thread with FMutex free, so it may ask for the status. Time
    // it spends holds up the device.
    if (FOptions.LineObserver)
        FOptions.LineObserver(TLineEvent{Kind, Type, Time});
}

// ---- the device thread ----

void TSimDevice::Run()
{
    for (;;) {
        pollfd Stop{FStopFd, POLLIN, 0};
        // A look without waiting before each step. Handlers that were interrupted by a stop just
        // return, and it is this check that ends the thread.
        if (::poll(&Stop, 1, 0) > 0)
            return;
        if (FPty) {
            Serve();
        } else if (FComingBack) {
            // With no pty this sleep watches only the stop descriptor.
            if (!SleepUntil(FComeBackAt))
                return;
            ComeBack();
        } else {
            // Gone for good: wait for the stop.
            ::poll(&Stop, 1, -1);
            return;
        }
    }
}

// One wait on the line: received bytes, queued sends, or the stop.
void TSimDevice::Serve()
{
    // These bytes have already left the pty, so a poll would not report them and could wait
    // forever with a command in the queue.
    if (!FArrivals.empty()) {
        ReadLine();  // taken while the device slept
        return;
    }
    pollfd Fds[3] = {{FPty->Fd(), POLLIN, 0}, {FWakeFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
    const int N = ::poll(Fds, 3, -1);
    if (N < 0)
        return;  // EINTR: look again
    // Run looks at the stop descriptor again and ends the thread.
    if (Fds[2].revents)
        return;
    if (Fds[1].revents) {
        Drain(FWakeFd);
        std::deque<TBytes> Out;
        {
            std::lock_guard Lock(FMutex);
            Out.swap(FOutbox);
        }
        for (const TBytes& Bytes : Out)
            WriteFrame(Bytes, "sent on request", true);
    }
    // Readable bytes go before a hangup: a tool may write and close at once, and what it wrote
    // must still be handled.
    if (Fds[0].revents & POLLIN) {
        ReadLine();
    } else if (Fds[0].revents & (POLLHUP | POLLERR)) {
        // Nobody holds the slave open: look again shortly.
        FCommandParser.Reset();
        FRequestParser.Reset();
        SleepUntil(Clock::now() + kIdleRecheck);
    }
}

void TSimDevice::ReadLine()
{
    // Handling a frame can sleep for a long time, and more bytes may have come meanwhile, so the
    // line is read again until it has nothing left.
    for (;;) {
        const bool Open = TakeArrivals();
        if (FArrivals.empty()) {
            if (!Open) {
                // The tool closed the slave.
                FCommandParser.Reset();
                FRequestParser.Reset();
                SleepUntil(Clock::now() + kIdleRecheck);
            }
            return;
        }
        while (!FArrivals.empty()) {
            // Taken out of the queue before it is judged, because the sleep in RateHeld may append
            // new arrivals to the same queue.
            TArrival Arrival = std::move(FArrivals.front());
            FArrivals.pop_front();
            if (!RateHeld(Arrival))
                return;  // stopped
            FReadAt = Arrival.At;
            HandleBytes(Arrival.Bytes.data(), Arrival.Bytes.size(), Arrival.LineBaud);
            // The rest was sent on a line that no longer exists, and the device that comes back
            // must not hear it.
            if (!FPty) {
                FArrivals.clear();
                return;  // vanished while handling
            }
        }
    }
}

// A short frame (a command, a Poll, Start Application) is judged again
// halfway through its time on the line: a rate turned by then reaches into
// bytes still crossing, which a UART reads at the new rate. A look that comes
// too late to tell (past three quarters of the crossing) keeps the rate the
// bytes arrived at. Long frames are not held back: no rate turns behind a
// Program block. False when stopped.
bool TSimDevice::RateHeld(TArrival& Arrival)
{
    if (Arrival.Bytes.size() > kRecheckedBytes || !FPty)
        return true;
    // Ten bytes at 4800 baud cross in about 20.8 ms: the second look is due at 10.4 ms and counts
    // only up to 15.6 ms.
    const auto Crossing = ByteTime(Arrival.LineBaud, Arrival.Bytes.size());
    if (!SleepUntil(Arrival.At + Crossing / 2))
        return false;
    if (!FPty || Clock::now() > Arrival.At + Crossing * 3 / 4)
        return true;
    const int Now = FPty->LineBaud();
    if (Now != Arrival.LineBaud) {
        FTrace->Event("the rate turned to " + std::to_string(Now) + " baud while " +
                      std::to_string(Arrival.Bytes.size()) + " bytes sent at " + std::to_string(Arrival.LineBaud) +
                      " were still on the line");
        Arrival.LineBaud = Now;
    }
    return true;
}

// Reads what has arrived, each read stamped with the rate on the line now;
// false when the tool has closed the slave.
bool TSimDevice::TakeArrivals()
{
    uint8_t Buffer[4096];
    while (FPty) {
        const ssize_t N = ::read(FPty->Fd(), Buffer, sizeof Buffer);
        if (N > 0) {
            // The rate is asked for at each read, since the pty hands over bytes without it and
            // the tool may turn it before they are handled.
            FArrivals.push_back({TBytes(Buffer, Buffer + N), FPty->LineBaud(), Clock::now()});
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        // On Linux the master reads EIO once no one holds the slave open. False can come with
        // arrivals queued by earlier rounds of the loop, so callers must look at the queue too.
        return !(N < 0 && errno == EIO);  // EAGAIN: all read
    }
    return true;
}

void TSimDevice::HandleBytes(const uint8_t* Data, size_t Count, int LineBaud)
{
    TDeviceMode Mode;
    int DeviceBaud;
    {
        std::lock_guard Lock(FMutex);
        FStatus.LineBaud = LineBaud;
        Mode = FStatus.Mode;
        DeviceBaud = FStatus.DeviceBaud;
    }
    // A pty delivers at once, so this keeps the time at which a real wire would be done. Sixteen
    // bytes read at 0 ms at 4800 baud end at 33.3 ms; one more byte read at 10 ms is added behind
    // them and ends at 35.4 ms. BeforeFrame waits for this moment.
    FInboundDone = std::max(FInboundDone, FReadAt) + (FOptions.LineRate ? ByteTime(LineBaud, Count) : Clock::duration{});

    if (LineBaud != DeviceBaud) {
        // A UART at another rate sees only framing garbage.
        FTrace->Frame("in", Data, Count,
                      "dropped: sent at " + std::to_string(LineBaud) + " baud, device listens at " +
                          std::to_string(DeviceBaud));
        // Half a frame from before the garbage must not be completed by bytes after it.
        FCommandParser.Reset();
        FRequestParser.Reset();
        Update([&] { FStatus.Counters.GarbageBytes += static_cast<int>(Count); });
        return;
    }
    for (size_t I = 0; I < Count; ++I) {
        if (Mode == TDeviceMode::dmCommand) {
            const auto Frame = FCommandParser.Feed(Data[I]);
            if (Frame.Complete)
                HandleCommand(Frame);
        } else {
            // Stamped only while no request is under way, so a request spread over several reads
            // keeps the time of the read that brought its start.
            if (FRequestParser.Idle())
                FRequestStartAt = FReadAt;
            const auto Frame = FRequestParser.Feed(Data[I]);
            if (Frame.Complete)
                HandleRequest(Frame);
        }
        if (!FPty)
            return;
        TDeviceMode Now;
        {
            std::lock_guard Lock(FMutex);
            Now = FStatus.Mode;
        }
        // Mode is the value from before the loop, so this notices a switch made by the frame just
        // handled. The remaining bytes came in the same read and thus at the old rate.
        if (Now != Mode) {
            // Bytes behind the frame that switched the rate were sent at the
            // old rate: garbage to the new one.
            const size_t Rest = Count - I - 1;
            if (Rest) {
                FTrace->Frame("in", Data + I + 1, Rest, "dropped: sent before the rate changed");
                Update([&] { FStatus.Counters.GarbageBytes += static_cast<int>(Rest); });
            }
            return;
        }
    }
}

void TSimDevice::HandleCommand(const TCommandParser::TResult& Frame)
{
    const std::string Name = CommandName(Frame.Code);
    if (!Frame.ChecksumGood) {
        FTrace->Frame("in", Frame.Frame.data(), Frame.Frame.size(), Name + " with a bad checksum: ignored");
        Update([&] { ++FStatus.Counters.BadFrames; });
        return;
    }
    FTrace->Frame("in", Frame.Frame.data(), Frame.Frame.size(), "command " + Name);
    bool Answer = true;
    bool Offline = false;
    Update([&] {
        auto& C = FStatus.Counters;
        // True means answer. Zero left answers, a positive count is used up one command at a time,
        // and a negative one stays and silences the command for good. With BootUnanswered at 2,
        // the first two commands get nothing and the third is answered.
        auto Consume = [&](int& Left) {
            if (Left == 0)
                return true;
            if (Left > 0)
                --Left;
            return false;
        };
        switch (Frame.Code) {
        case CmdStartBoot:
            ++C.BootCommands;
            Answer = Consume(FFaults.BootUnanswered);
            break;
        case CmdUpgrade:
            ++C.UpgradeCommands;
            Answer = Consume(FFaults.UpgradeUnanswered);
            // An answered upgrade command takes the device offline, and so does an unanswered one
            // when the fault asks for it. A reply lost later, in Reply, does not change this
            // decision.
            Offline = Answer || FFaults.UpgradeGoesOfflineSilently;
            break;
        case CmdFwId:
            ++C.FwIdCommands;
            break;
        default:
            ++C.OtherCommands;
            Answer = false;
            break;
        }
    });
    // The sending is done outside Update, because it sleeps and takes the lock itself. The echo
    // goes out even for a command that is left unanswered.
    const TSimFaults Faults = this->Faults();
    if (Faults.Echo)
        WriteFrame(Frame.Frame, "echo of " + Name, true);
    if (!Answer) {
        FTrace->Event(Name + " left unanswered" + (Offline ? "; boot loader started (38400 baud)" : ""));
    } else if (Frame.Code == CmdStartBoot) {
        Reply(kReadyText, TFaultTarget::ftBootReply);
    } else if (Frame.Code == CmdUpgrade) {
        Reply(kOfflineText, TFaultTarget::ftUpgradeReply);
    } else if (Frame.Code == CmdFwId) {
        Reply(FOptions.FwIdText, TFaultTarget::ftFwIdReply);
    }
    // Only after the reply: WriteBytes paces by the device's current rate, and "GOING OFFLINE"
    // still belongs to the command rate.
    if (Offline)
        SetMode(TDeviceMode::dmData);
}

void TSimDevice::HandleRequest(const TRequestParser::TResult& Frame)
{
    const TRequest Request = DecodeRequest(Frame.Content);
    const bool Whole = !Frame.Overflow && Frame.StuffingGood && Request.LengthGood && Request.ChecksumGood;
    if (!Whole) {
        std::string Why = Frame.Overflow ? "too long" : !Frame.StuffingGood ? "bad stuffing"
                          : !Request.LengthGood ? "bad length" : "bad checksum";
        // A damaged Program block is refused with a status, while other damaged requests meet
        // silence. The refusal has no fault target, so it uses up none of the faults meant for
        // block answers.
        if (!Frame.Overflow && Request.Type == ReqProgram && Frame.Content.size() >= ShortContentSize) {
            FTrace->Frame("in", Frame.Wire.data(), Frame.Wire.size(), "Program block with " + Why);
            Update([&] { ++FStatus.Counters.BlocksRejected; });
            Respond(ReqProgram, StatusFail, TFaultTarget::ftNone);
        } else {
            FTrace->Frame("in", Frame.Wire.data(), Frame.Wire.size(), "request with " + Why + ": ignored");
            Update([&] { ++FStatus.Counters.BadFrames; });
        }
        return;
    }
    NoteLine(TLineEvent::leRequestArrived, Request.Type, FRequestStartAt);
    if (Request.Type == ReqProgram && Request.Data) {
        FTrace->Frame("in", Frame.Wire.data(), Frame.Wire.size(),
                      "Program block for address " + HexBytes(Frame.Content.data() + 3, 4));
    } else {
        FTrace->Frame("in", Frame.Wire.data(), Frame.Wire.size(), "request " + RequestName(Request.Type));
    }
    const TSimFaults Faults = this->Faults();
    switch (Request.Type) {
    case ReqPoll: {
        bool Ignored = false;
        std::chrono::milliseconds Late{0};
        Update([&] {
            ++FStatus.Counters.Polls;
            // Ignored polls come first, and late ones are counted only when none are left to
            // ignore. With PollsIgnored 2 and LatePolls 1, polls one and two get nothing, the
            // third is answered late and the fourth at once. A negative count does not run out.
            if (FFaults.PollsIgnored != 0) {
                Ignored = true;
                if (FFaults.PollsIgnored > 0)
                    --FFaults.PollsIgnored;
            } else if (FFaults.LatePolls != 0) {
                Late = FFaults.LatePollDelay;
                if (FFaults.LatePolls > 0)
                    --FFaults.LatePolls;
            }
        });
        if (Ignored) {
            FTrace->Event("Poll ignored: still booting");
            break;
        }
        if (Late.count() > 0 && !SleepUntil(Clock::now() + Late))
            break;
        Respond(ReqPoll, StatusOk, TFaultTarget::ftPoll);
        break;
    }
    case ReqEraseFlash: {
        // A negative EraseStatus means no fault. Any status but StatusOk leaves the flash bytes as
        // they are, yet still sets the next block back to 0 and clears FErased, so that blocks are
        // refused until an erase succeeds.
        const uint8_t Status = Faults.EraseStatus >= 0 ? static_cast<uint8_t>(Faults.EraseStatus) : StatusOk;
        Update([&] {
            ++FStatus.Counters.Erases;
            FStatus.NextBlock = 0;
            if (Status == StatusOk)
                std::fill(FFlash.begin(), FFlash.end(), uint8_t{0xFF});
        });
        FErased = Status == StatusOk;
        Respond(ReqEraseFlash, Status, TFaultTarget::ftErase);
        break;
    }
    case ReqProgram:
        ProgramBlock(Request);
        break;
    case ReqStartApplication: {
        int NextBlock;
        {
            std::lock_guard Lock(FMutex);
            NextBlock = FStatus.NextBlock;
        }
        // Complete means an erase and then each block accepted in order; the contents are not
        // looked at. A configured status overrides the result both ways, so StatusOk can start the
        // application on a partial flash.
        const bool Complete = FErased && NextBlock == static_cast<int>(FlashBlocks);
        const uint8_t Status = Faults.StartAppStatus >= 0 ? static_cast<uint8_t>(Faults.StartAppStatus)
                                                          : (Complete ? StatusOk : StatusFail);
        Update([&] {
            ++FStatus.Counters.StartAppsSeen;
            if (Status == StatusOk) {
                ++FStatus.Counters.StartAppsAccepted;
                FStatus.StartAppAccepted = true;
            }
        });
        if (Faults.StartAppHold.count() > 0) {
            FTrace->Event("Start Application answer held " + std::to_string(Faults.StartAppHold.count()) + " ms");
            if (!SleepUntil(Clock::now() + Faults.StartAppHold))
                break;
        }
        Respond(ReqStartApplication, Status, TFaultTarget::ftStartApp);
        // The answer has gone out at the boot loader's rate before the mode turns. This happens
        // even if the answer was lost: the device has started its application and only the tool
        // does not know. Clearing FErased and the next block makes a later transfer begin with a
        // new erase.
        if (Status == StatusOk) {
            WriteFlashFile();
            FErased = false;
            Update([&] { FStatus.NextBlock = 0; });
            SetMode(TDeviceMode::dmCommand);
        }
        break;
    }
    case ReqFwId:
        Respond(ReqFwId, StatusOk, TFaultTarget::ftNone);
        break;
    default:
        Respond(Request.Type, StatusCmdError, TFaultTarget::ftNone);
        break;
    }
}

// Stores a block that comes whole and in order after an erase; answers it,
// then resets or disappears when a fault says so.
void TSimDevice::ProgramBlock(const TRequest& Request)
{
    bool VanishNow = false;
    bool ResetNow = false;
    bool Stray = false;
    std::chrono::milliseconds StrayGap{0};
    const TSimFaults Faults = this->Faults();
    uint8_t Status = StatusFail;
    int Block = -1;
    Update([&] {
        // Only the next address in sequence is taken: block 0 at FlashBase, block 3 at FlashBase
        // plus three block sizes. A block sent again after it was stored therefore fails, and
        // Block stays -1, which marks a refusal for order and not by a fault.
        const uint32_t Expected = FlashBase + static_cast<uint32_t>(FStatus.NextBlock * BlockDataSize);
        if (Request.Data && FErased && FStatus.NextBlock < static_cast<int>(FlashBlocks) &&
            Request.Address == Expected) {
            Block = FStatus.NextBlock;
            // A refused block does not advance NextBlock, so the same block is expected again.
            // With FailBlockTimes at 2, it is refused twice and taken the third time; a negative
            // count refuses it each time.
            const bool Refused = Block == Faults.FailBlock && FFaults.FailBlockTimes != 0;
            if (Refused && FFaults.FailBlockTimes > 0)
                --FFaults.FailBlockTimes;
            Status = Refused ? static_cast<uint8_t>(Faults.FailBlockStatus) : StatusOk;
        }
        if (Status == StatusOk) {
            std::copy(Request.Data, Request.Data + BlockDataSize,
                      FFlash.begin() + static_cast<std::ptrdiff_t>(Block * BlockDataSize));
            ++FStatus.NextBlock;
            ++FStatus.Counters.BlocksAccepted;
        } else {
            ++FStatus.Counters.BlocksRejected;
        }
        if (Status == StatusOk && Block == FFaults.VanishAfterBlock) {
            VanishNow = true;
            FFaults.VanishAfterBlock = -1;  // one time: the device that comes back is a new one
        }
        if (Status == StatusOk && Block == FFaults.ResetAfterBlock) {
            ResetNow = true;
            FFaults.ResetAfterBlock = -1;
        }
        // Unlike the vanish and the reset, the stray response also follows a block that a fault
        // refused. Each of the three switches itself off here, under the lock, and is carried out
        // after the answer below.
        if (Block >= 0 && Block == FFaults.StrayAfterBlock) {
            Stray = true;
            StrayGap = FFaults.StrayGap;
            FFaults.StrayAfterBlock = -1;
        }
    });
    if (Status != StatusOk && Block < 0)
        FTrace->Event(FErased ? "block out of order" : "block before an erase");
    SendResponse(ReqProgram, Status,
                 StatusMeaning(ReqProgram, Status) + (Block >= 0 ? " (block " + std::to_string(Block) + ")" : ""),
                 TFaultTarget::ftBlock, Block);
    if (Stray && SleepUntil(Clock::now() + StrayGap)) {
        WriteFrame(BuildResponse(StatusOk), "stray response", true);
        Update([&] { ++FStatus.Counters.ResponsesSent; });
    }
    // Both wait until the answer is written, since a reset changes the rate and a vanish closes
    // the pty.
    if (ResetNow)
        ResetToApplication();
    if (VanishNow)
        Vanish();
}

// Uses up one copy when the fault is set for this answer, and gives its gap. For block answers the
// number must match too. The last of a positive count turns the fault off, while a negative count
// stays on.
bool TSimDevice::TakeTwice(TFaultTarget Target, int Block, std::chrono::milliseconds& Gap)
{
    bool Twice = false;
    Update([&] {
        if (Target == TFaultTarget::ftNone || FFaults.TwiceOn != Target || FFaults.TwiceTimes == 0)
            return;
        if (Target == TFaultTarget::ftBlock && Block != FFaults.TwiceBlock)
            return;
        Twice = true;
        Gap = FFaults.TwiceGap;
        if (FFaults.TwiceTimes > 0 && --FFaults.TwiceTimes == 0)
            FFaults.TwiceOn = TFaultTarget::ftNone;
    });
    return Twice;
}

// True when the answer to Target (block Block) is to be lost; counts and
// traces it.
bool TSimDevice::TakeLostAnswer(TFaultTarget Target, int Block, const std::string& Meaning)
{
    // The decision and its bookkeeping are made under one lock, so a caller that changes the
    // faults meanwhile cannot come between them. A negative count loses each matching answer until
    // the faults are changed.
    bool Lost = false;
    Update([&] {
        if (Target == TFaultTarget::ftNone || FFaults.LoseAnswerOn != Target || FFaults.LoseAnswerTimes == 0)
            return;
        if (Target == TFaultTarget::ftBlock && Block != FFaults.LoseAnswerBlock)
            return;
        Lost = true;
        ++FStatus.Counters.AnswersLost;
        if (FFaults.LoseAnswerTimes > 0 && --FFaults.LoseAnswerTimes == 0)
            FFaults.LoseAnswerOn = TFaultTarget::ftNone;
    });
    if (Lost)
        FTrace->Event("lost, never sent: " + Meaning);
    return Lost;
}

bool TSimDevice::TakeBadChecksum(TFaultTarget Target, int Block)
{
    bool Bad = false;
    Update([&] {
        if (FFaults.BadChecksumOn != Target || FFaults.BadChecksumTimes == 0)
            return;
        if (Target == TFaultTarget::ftBlock && Block != FFaults.BadChecksumBlock)
            return;
        Bad = true;
        if (FFaults.BadChecksumTimes > 0 && --FFaults.BadChecksumTimes == 0)
            FFaults.BadChecksumOn = TFaultTarget::ftNone;
    });
    return Bad;
}

// The waits before any frame of the device: the tool's bytes still on the
// line, then the configured delay, then the noise.
void TSimDevice::BeforeFrame()
{
    const TSimFaults Faults = this->Faults();
    // The request came through the pty at once. Without this wait the answer could start before
    // the request's last byte would have crossed a real line.
    if (FOptions.LineRate)
        SleepUntil(FInboundDone);
    if (Faults.ResponseDelay.count() > 0)
        SleepUntil(Clock::now() + Faults.ResponseDelay);
    if (Faults.NoiseBytes > 0) {
        TBytes Noise(static_cast<size_t>(Faults.NoiseBytes));
        for (size_t I = 0; I < Noise.size(); ++I)
            Noise[I] = kNoise[I % sizeof kNoise];
        WriteFrame(Noise, "noise", false);
    }
}

// A text reply with what goes before it (delay, noise, unsolicited
// replies); none of it when the reply is lost.
void TSimDevice::Reply(const std::string& Text, TFaultTarget Target)
{
    // Asked first, so that a lost reply uses up no bad checksum and costs no waiting.
    if (TakeLostAnswer(Target, -1, "reply \"" + Text + "\""))
        return;
    const TSimFaults Faults = this->Faults();
    BeforeFrame();
    if (Faults.Unsolicited) {
        for (const char* Extra : {kPairedText, kBtStatusText}) {
            WriteFrame(BuildReply(Extra), std::string("unsolicited reply \"") + Extra + "\"", true);
            Update([&] { ++FStatus.Counters.RepliesSent; });
        }
    }
    const bool Bad = TakeBadChecksum(Target, -1);
    WriteFrame(BuildReply(Text, Bad), "reply \"" + Text + "\"" + (Bad ? ", bad checksum" : ""), true);
    Update([&] { ++FStatus.Counters.RepliesSent; });
}

void TSimDevice::Respond(uint8_t Type, uint8_t Status, TFaultTarget Target)
{
    SendResponse(Type, Status, StatusMeaning(Type, Status), Target, -1);
}

// Writes the response to a request of Type, with the faults on for Target
// (and Block): lost, a bad checksum, a copy.
void TSimDevice::SendResponse(uint8_t Type, uint8_t Status, const std::string& Said, TFaultTarget Target,
                              int Block)
{
    if (TakeLostAnswer(Target, Block, Said))
        return;
    // An answer without a target is kept out here: with the fault off, BadChecksumOn is ftNone as
    // well and the two would match in TakeBadChecksum.
    const bool Bad = Target != TFaultTarget::ftNone && TakeBadChecksum(Target, Block);
    const std::string Meaning = Said + (Bad ? ", bad checksum" : "");
    const TBytes Frame = BuildResponse(Status, Bad);
    std::chrono::milliseconds Gap{0};
    const bool Twice = TakeTwice(Target, Block, Gap);
    BeforeFrame();
    // A gap of zero asks for one write, because two separate writes could reach the tool in
    // separate reads. The trace still shows two frames and the counter goes up by two.
    const bool Together = Twice && Gap.count() == 0;
    if (Together && FPty) {
        // Both in one write, so that the tool reads them together.
        FTrace->Frame("out", Frame.data(), Frame.size(), Meaning);
        FTrace->Frame("out", Frame.data(), Frame.size(), "copy of " + Meaning);
        TBytes Both = Frame;
        Both.insert(Both.end(), Frame.begin(), Frame.end());
        WriteBytes(Both, true);
    } else {
        WriteFrame(Frame, Meaning, true);
    }
    // FWriteStartAt was set by the write just made. A copy sent later is not reported to the
    // observer.
    NoteLine(TLineEvent::leResponseWritten, Type, FWriteStartAt);
    Update([&] { FStatus.Counters.ResponsesSent += Together ? 2 : 1; });
    if (Twice && !Together && SleepUntil(Clock::now() + Gap)) {
        WriteFrame(Frame, "copy of " + Meaning, true);
        Update([&] { ++FStatus.Counters.ResponsesSent; });
    }
}

// Traces one frame and writes it.
void TSimDevice::WriteFrame(const TBytes& Bytes, const std::string& Meaning, bool Split)
{
    if (!FPty || Bytes.empty())
        return;
    FTrace->Frame("out", Bytes.data(), Bytes.size(), Meaning);
    WriteBytes(Bytes, Split);
}

// Writes bytes, split and paced as the options say.
void TSimDevice::WriteBytes(const TBytes& Bytes, bool Split)
{
    if (!FPty || Bytes.empty())
        return;
    const TSimFaults Faults = this->Faults();
    // Split false keeps the bytes in one piece whatever the fault says, as the noise wants. A
    // configured chunk below 1 is raised to 1, since a size of 0 would never move Pos.
    size_t Chunk = Bytes.size();
    if (Split && Faults.Split == TSplitMode::smBytes)
        Chunk = 1;
    else if (Split && Faults.Split == TSplitMode::smChunks)
        Chunk = static_cast<size_t>(std::max(1, Faults.SplitChunk));
    const bool Gaps = Chunk < Bytes.size();
    const int Baud = DeviceBaud();
    auto Due = Clock::now();
    FWriteStartAt = Due;
    for (size_t Pos = 0; Pos < Bytes.size();) {
        // At line rate a chunk leaves no faster than its bytes take; paced in
        // slices of at most 8 bytes so the tool sees them trickle in.
        const size_t Size = std::min(Chunk, Bytes.size() - Pos);
        size_t Sent = 0;
        while (Sent < Size) {
            // Twenty bytes at 4800 baud go out as 8, 8 and 4, at about 0, 16.7 and 33.3 ms, and
            // the function returns at about 41.7 ms.
            const size_t Slice = FOptions.LineRate ? std::min<size_t>(8, Size - Sent) : Size - Sent;
            if (FOptions.LineRate && !SleepUntil(Due))
                return;
            WriteAll(Bytes.data() + Pos + Sent, Slice);
            // Counting from the later of the plan and the clock keeps a late slice from being
            // followed by a burst that catches up, which would be faster than the line.
            Due = std::max(Due, Clock::now()) + (FOptions.LineRate ? ByteTime(Baud, Slice) : Clock::duration{});
            Sent += Slice;
        }
        Pos += Size;
        if (Gaps && Pos < Bytes.size() && !SleepUntil(Clock::now() + Faults.SplitGap))
            return;
    }
    // Waits out the last slice too, so that a following frame or change of rate does not begin
    // while these bytes would still be crossing.
    if (FOptions.LineRate)
        SleepUntil(Due);
}

void TSimDevice::WriteAll(const uint8_t* Data, size_t Count)
{
    auto LastProgress = Clock::now();
    while (Count > 0 && FPty) {
        const ssize_t N = ::write(FPty->Fd(), Data, Count);
        if (N > 0) {
            Data += N;
            Count -= static_cast<size_t>(N);
            LastProgress = Clock::now();
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        // A full pty means the tool is not reading. The wait goes in steps of at most 50 ms so
        // that the stall limit is checked again, and each write that moves bytes starts that limit
        // anew. A stop leaves the rest unsent.
        if (N < 0 && errno == EAGAIN && Clock::now() - LastProgress < kWriteStall) {
            pollfd Fds[2] = {{FPty->Fd(), POLLOUT, 0}, {FStopFd, POLLIN, 0}};
            if (::poll(Fds, 2, 50) > 0 && Fds[1].revents)
                return;
            continue;
        }
        FTrace->Event("write failed, " + std::to_string(Count) + " bytes dropped: " +
                      (N < 0 ? std::strerror(errno) : "no progress"));
        return;
    }
}

void TSimDevice::SetMode(TDeviceMode Mode)
{
    // A frame begun in one mode must not be finished in another. Mode and rate change under one
    // lock, so no reader sees the new mode with the old rate.
    FCommandParser.Reset();
    FRequestParser.Reset();
    const int Baud = Mode == TDeviceMode::dmCommand ? CommandBaud : DataBaud;
    Update([&] {
        FStatus.Mode = Mode;
        FStatus.DeviceBaud = Baud;
    });
    FTrace->Event(std::string(Mode == TDeviceMode::dmCommand ? "application" : "boot loader") + " at " +
                  std::to_string(Baud) + " baud");
}

// The device resets mid-transfer: its application comes up at 4800 baud on
// the same line, the flash as far as it was written, nothing erased.
void TSimDevice::ResetToApplication()
{
    FTrace->Event("reset: flash kept as written, nothing started");
    // Blocks are refused until the next erase, even though the flash still holds those stored
    // before.
    FErased = false;
    Update([&] {
        ++FStatus.Counters.Resets;
        FStatus.NextBlock = 0;
    });
    SetMode(TDeviceMode::dmCommand);
}

void TSimDevice::Vanish()
{
    const TSimFaults Faults = this->Faults();
    const auto Back = Faults.ComeBackAfter;
    FComeBackMode = Faults.ComeBackMode;
    // This sleep still collects what the tool sends. Those bytes are dropped below, unanswered.
    if (!SleepUntil(Clock::now() + kVanishLinger))
        return;
    FTrace->Event("vanishing: pty closed, link removed");
    // The link goes first, so that it does not outlive the pty it points to.
    FLink.reset();
    FPty.reset();
    FArrivals.clear();
    FCommandParser.Reset();
    FRequestParser.Reset();
    FErased = false;
    // A negative ComeBackAfter means the device stays away, and Run then waits for the stop alone.
    // Zero brings it back in Run's next round.
    FComingBack = Back.count() >= 0;
    FComeBackAt = Clock::now() + Back;
    Update([&] {
        ++FStatus.Counters.Vanishes;
        FStatus.Present = false;
        FStatus.NextBlock = 0;
    });
}

void TSimDevice::ComeBack()
{
    FComingBack = false;
    try {
        // The pty is held locally until the link exists. If either fails, FPty stays empty and
        // FComingBack is already false, so Run treats the device as gone instead of trying again
        // or serving a line no tool can find.
        auto Pty = std::make_unique<TPtyMaster>();
        FLink = std::make_unique<TComLink>(FOptions.ComNumber, Pty->SlavePath(), FOptions.ReplaceLiveLink);
        FPty = std::move(Pty);
    } catch (const ESim& E) {
        NoteError("cannot come back: " + E.Message());
        return;
    }
    // Set before Present, so that whoever waits for the device to return finds the right mode and
    // rate.
    SetMode(FComeBackMode);
    FTrace->Event("back as COM" + std::to_string(FOptions.ComNumber) + " on " + FPty->SlavePath());
    Update([&] {
        ++FStatus.Counters.Returns;
        FStatus.Present = true;
        FStatus.SlavePath = FPty->SlavePath();
        FLinkPath = FLink->Path();
    });
}

void TSimDevice::WriteFlashFile()
{
    if (FOptions.FlashOut.empty())
        return;
    // A copy, so that the lock is not held while the file is written.
    const std::vector<uint8_t> Image = Flash();
    std::ofstream Out(FOptions.FlashOut, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Image.data()), static_cast<std::streamsize>(Image.size()));
    // Closed before the check, because buffered bytes may fail to reach the file only at this
    // point.
    Out.close();
    if (!Out)
        NoteError("cannot write the flash to " + FOptions.FlashOut + ": " + std::strerror(errno));
    else
        FTrace->Event("flash written to " + FOptions.FlashOut);
}

bool TSimDevice::SleepUntil(Clock::time_point Deadline)
{
    // Once the slave is closed, the hangup would end each ppoll at once and the loop would spin
    // until the deadline. Watch then drops the pty for the rest of this sleep; a negative
    // descriptor is skipped by ppoll.
    bool Watch = true;
    for (;;) {
        const auto Left = Deadline - Clock::now();
        // A deadline already past gives true without a look at the stop descriptor, so true means
        // only that the time has come.
        if (Left <= Clock::duration::zero())
            return true;
        const auto Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Left).count();
        // ppoll takes nanoseconds. A byte at 38400 baud lasts about 0.26 ms, which poll's whole
        // milliseconds could not pace.
        timespec Ts{static_cast<time_t>(Ns / 1000000000), static_cast<long>(Ns % 1000000000)};
        // The line is watched too: bytes that arrive now are read with the
        // rate they came at (a slave nobody holds open is left alone).
        pollfd Fds[2] = {{FStopFd, POLLIN, 0}, {FPty && Watch ? FPty->Fd() : -1, POLLIN, 0}};
        const int N = ::ppoll(Fds, 2, &Ts, nullptr);
        if (N > 0 && Fds[0].revents)
            return false;
        if (N > 0 && Fds[1].revents) {
            if (!TakeArrivals() || (Fds[1].revents & (POLLHUP | POLLERR)))
                Watch = false;
        }
    }
}

}  // namespace sim
