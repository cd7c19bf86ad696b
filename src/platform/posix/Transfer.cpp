/*
 * Moves a buffer to or from a tty under time-out rules, with a worker thread for what cannot
 * finish at once. The job's constructor turns the time-outs into deadlines, and Step alternates
 * non-blocking reads or writes with a poll on the tty and an abort eventfd. The worker runs Step
 * with waiting allowed, then publishes the outcome under FMutex and wakes Wait. Abort only signals
 * the eventfd, so the transfer is over once FDone is set.
 */
#include "TransferSystem.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "SerialDeviceSystem.h"

namespace platform {

using namespace std::chrono;

TTransferJob::TTransferJob(int AFd, bool AIsWrite, void* ABuffer, int32_t ACount, const TTimeouts& T)
    : Fd(AFd), IsWrite(AIsWrite), Buffer(static_cast<unsigned char*>(ABuffer)), Count(ACount)
{
    const auto Now = TClock::now();
    LastByte = Now;
    auto TotalBound = [&](uint32_t Multiplier, uint32_t Constant) {
        if (Multiplier == 0 && Constant == 0)
            return;  // no total bound
        // The product is formed in 64 bits: multiplier 2, constant 50 and 100 bytes give 250 ms
        // from now.
        const uint64_t Ms = uint64_t(Multiplier) * uint64_t(Count) + Constant;
        TotalDeadline = Now + milliseconds(Ms);
    };
    if (IsWrite) {
        TotalBound(T.WriteTotalMultiplier, T.WriteTotalConstant);
        return;
    }
    if (T.ReadInterval == MAXDWORD && T.ReadTotalMultiplier == 0 && T.ReadTotalConstant == 0) {
        ReturnAtOnce = true;
        return;
    }
    if (T.ReadInterval == MAXDWORD && T.ReadTotalMultiplier == MAXDWORD && T.ReadTotalConstant != 0
        && T.ReadTotalConstant != MAXDWORD) {
        FirstByteEnds = true;
        TotalDeadline = Now + milliseconds(T.ReadTotalConstant);
        return;
    }
    TotalBound(T.ReadTotalMultiplier, T.ReadTotalConstant);
    if (T.ReadInterval != 0 && T.ReadInterval != MAXDWORD)
        Interval = milliseconds(T.ReadInterval);
}

bool TTransferJob::Step(bool MayWait, int AbortFd, int& Error)
{
    Error = 0;
    for (;;) {
        if (Done >= Count)
            return true;
        ssize_t Moved;
        if (IsWrite) {
            Moved = ::write(Fd, Buffer + Done, size_t(Count - Done));
        } else {
            // One lock covers the read and its count, so a holder never sees bytes taken but not
            // yet counted. ReadLock and Consumed must be set before a read is stepped, and Fd must
            // be non-blocking, or the lock stays held while the line is silent.
            std::lock_guard Lock(*ReadLock);
            Moved = ::read(Fd, Buffer + Done, size_t(Count - Done));
            if (Moved > 0)
                *Consumed += uint64_t(Moved);
        }
        if (Moved > 0) {
            Done += int32_t(Moved);
            LastByte = TClock::now();
            if (FirstByteEnds)
                return true;
            continue;
        }
        if (Moved == 0 && !IsWrite) {
            Error = EIO;  // the other end of the line is gone
            return true;
        }
        if (Moved < 0 && errno == EINTR)
            continue;
        if (Moved < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            Error = errno;
            return true;
        }
        // Nothing moved now.
        if (ReturnAtOnce)
            return true;
        if (!MayWait)
            return false;
        std::optional<TClock::time_point> Deadline = TotalDeadline;
        // The interval counts only after a first byte. With a 20 ms interval and a 250 ms total, a
        // last byte at 100 ms ends the read at 120, one at 240 ends it at 250.
        if (Interval && Done > 0) {
            const auto IntervalEnd = LastByte + *Interval;
            Deadline = Deadline ? std::min(*Deadline, IntervalEnd) : IntervalEnd;
        }
        int TimeoutMs = -1;
        if (Deadline) {
            const auto Left = *Deadline - TClock::now();
            if (Left <= TClock::duration::zero())
                return true;  // the time-out ends the transfer with what it moved
            // Rounded up, since 0.4 ms cut to 0 would make poll spin until the deadline. The cap
            // of one day fits an int; a longer wait just goes round again.
            TimeoutMs = int(std::min<int64_t>(ceil<milliseconds>(Left).count(), 24 * 3600 * 1000));
        }
        pollfd Fds[2] = {{Fd, short(IsWrite ? POLLOUT : POLLIN), 0}, {AbortFd, POLLIN, 0}};
        const int Ready = ::poll(Fds, 2, TimeoutMs);
        if (Ready < 0 && errno != EINTR) {
            Error = errno;
            return true;
        }
        if (Ready > 0 && (Fds[1].revents & POLLIN)) {
            Error = ECANCELED;
            return true;
        }
        // Readiness, a hang-up or the bound: the next round tells which.
    }
}

TTransfer::TSystem::TSystem(TSerialDevice::TSystem& Device, const TTransferJob& Job, int AbortFd)
    : FDevice(Device), FJob(Job), FAbortFd(AbortFd)
{
    // Registered before the worker starts, so a purge can find it from its first moment. The catch
    // undoes this because no destructor runs after a throwing constructor.
    FDevice.Register(this);
    try {
        FWorker = std::thread([this] { Run(); });
    } catch (...) {
        FDevice.Unregister(this);
        throw;
    }
}

TTransfer::TSystem::~TSystem()
{
    // The order matters: the abort ends the worker's poll, and the eventfd closes last because the
    // worker and registered aborts use it until then.
    Abort();
    FWorker.join();
    FDevice.Unregister(this);
    ::close(FAbortFd);
}

void TTransfer::TSystem::Run()
{
    int Error = 0;
    FJob.Step(true, FAbortFd, Error);
    // Told before FDone is set, so whoever sees the transfer finished finds the write already
    // noted. A failed or aborted write still reports the bytes it moved.
    if (FJob.IsWrite && FJob.Done > 0)
        FDevice.NoteWritten(FJob.Done);
    {
        std::lock_guard Lock(FMutex);
        FError = Error;
        FDone = true;
    }
    FCond.notify_all();
}

void TTransfer::TSystem::Wait()
{
    std::unique_lock Lock(FMutex);
    FCond.wait(Lock, [this] { return FDone; });
}

bool TTransfer::TSystem::Finished() const
{
    std::lock_guard Lock(FMutex);
    return FDone;
}

int TTransfer::TSystem::Result(int32_t& Count) const
{
    std::lock_guard Lock(FMutex);
    if (!FDone)
        return EINPROGRESS;
    // Count is set even when an error is returned, and left untouched while the transfer is
    // pending.
    Count = FJob.Done;
    return FError;
}

void TTransfer::TSystem::Abort()
{
    const uint64_t One = 1;
    // An eventfd write can only fail on counter overflow, which a handful of
    // aborts never reaches.
    [[maybe_unused]] ssize_t Ignored = ::write(FAbortFd, &One, sizeof One);
}

}  // namespace platform
