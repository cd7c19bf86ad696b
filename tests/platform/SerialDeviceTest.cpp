// The serial device over a pty pair: the test plays the device on the master.
#include "platform/SerialDevice.h"

#include <atomic>
#include <cerrno>
#include <future>

#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "PtyPair.h"
#include "platform/posix/LineRate.h"

using namespace testing_support;
using namespace platform;

class SerialDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Pty.SlavePath.empty());
        Register.Link(7, Pty.SlavePath);
        ASSERT_EQ(TSerialDevice::Open("COM7", Device), 0);
        Device->SetEventMask(EV_RXCHAR | EV_TXEMPTY | EV_CTS | EV_BREAK);
    }

    // Waits for one report on another thread; empty when none came in time.
    std::optional<std::pair<int, uint32_t>> WaitOnce(std::chrono::milliseconds Limit)
    {
        auto Report = std::async(std::launch::async, [this] {
            uint32_t Events = 0;
            const int Error = Device->WaitEvent(Events);
            return std::pair{Error, Events};
        });
        if (Report.wait_for(Limit) == std::future_status::ready)
            return Report.get();
        Device->StopWait();
        Report.get();
        return std::nullopt;
    }

    TComRegisterFolder Register;
    TPtyPair Pty;
    std::unique_ptr<TSerialDevice> Device;
};

TEST_F(SerialDevice, NewBytesAreReportedOnceNotForAsLongAsTheyWait)
{
    Pty.Send("abc");
    auto First = WaitOnce(kTestDeadline);
    ASSERT_TRUE(First);
    EXPECT_EQ(First->first, 0);
    EXPECT_EQ(First->second, EV_RXCHAR);
    // The bytes stay unread: no second report for them.
    EXPECT_FALSE(WaitOnce(200ms));
}

TEST_F(SerialDevice, StopEndsTheWaitAndEveryLaterOne)
{
    auto Report = std::async(std::launch::async, [this] {
        uint32_t Events = 0;
        return Device->WaitEvent(Events);
    });
    Device->StopWait();
    ASSERT_EQ(Report.wait_for(kTestDeadline), std::future_status::ready);
    EXPECT_EQ(Report.get(), ECANCELED);
    uint32_t Events = 0;
    EXPECT_EQ(Device->WaitEvent(Events), ECANCELED);
}

TEST_F(SerialDevice, RaisedEventsAreReportedTogetherAndMasked)
{
    Device->RaiseEvents(EV_CTS | EV_BREAK | EV_RING);  // EV_RING is not in the mask
    auto Report = WaitOnce(kTestDeadline);
    ASSERT_TRUE(Report);
    EXPECT_EQ(Report->second, EV_CTS | EV_BREAK);
    Device->RaiseEvents(EV_RING);
    EXPECT_FALSE(WaitOnce(200ms));
}

TEST_F(SerialDevice, AWriteReportsTheTransmitQueueEmpty)
{
    int32_t Done = 0;
    std::unique_ptr<TTransfer> Pending;
    ASSERT_EQ(Device->StartWrite("x", 1, Done, Pending), 0);
    auto Report = WaitOnce(kTestDeadline);
    ASSERT_TRUE(Report);
    EXPECT_EQ(Report->second, EV_TXEMPTY);
}

TEST_F(SerialDevice, RatesWithoutAConstantAreSetByNumber)
{
    for (uint32_t Baud : {14400u, 56000u, 4800u}) {
        TLineSettings Settings;
        Settings.BaudRate = Baud;
        ASSERT_EQ(Device->SetLineSettings(Settings), 0);
        uint32_t Seen = 0;
        ASSERT_EQ(GetLineRate(Pty.Master, Seen), 0);
        EXPECT_EQ(Seen, Baud);
    }
}

TEST_F(SerialDevice, ALockedDeviceCannotBeOpenedTwice)
{
    std::unique_ptr<TSerialDevice> Second;
    const int Error = TSerialDevice::Open("COM7", Second);
    EXPECT_TRUE(Error == EBUSY || Error == EWOULDBLOCK) << Error;
    EXPECT_FALSE(Second);
    Device.reset();
    EXPECT_EQ(TSerialDevice::Open("COM7", Second), 0);
}

// The tty's exclusive flag as any opener of it reads it.
bool ExclusiveFlag(int Fd)
{
    int On = 0;
    EXPECT_EQ(::ioctl(Fd, TIOCGEXCL, &On), 0);
    return On != 0;
}

// Another program holds the line with the exclusive flag, the advisory lock
// or both. The open is refused as busy (root included, whom the flag alone
// does not stop), and a refused open leaves the holder's flag as it was.
TEST_F(SerialDevice, AFailedOpenLeavesTheHoldersExclusiveFlagAlone)
{
    Device.reset();
    struct TRow {
        const char* Holder;
        bool Exclusive;
        bool Locked;
        int Error;
    };
    const TRow Rows[] = {
        {"exclusive flag only", true, false, EBUSY},
        {"exclusive flag and lock", true, true, EBUSY},
        {"lock only", false, true, EWOULDBLOCK},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Holder);
        const int Holder = ::open(Pty.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(Holder, 0);
        if (Row.Exclusive) {
            ASSERT_EQ(::ioctl(Holder, TIOCEXCL), 0);
        }
        if (Row.Locked) {
            ASSERT_EQ(::flock(Holder, LOCK_EX | LOCK_NB), 0);
        }

        std::unique_ptr<TSerialDevice> Second;
        EXPECT_EQ(TSerialDevice::Open("COM7", Second), Row.Error);
        EXPECT_FALSE(Second);
        Second.reset();
        EXPECT_EQ(ExclusiveFlag(Holder), Row.Exclusive);

        ::ioctl(Holder, TIOCNXCL);
        ::close(Holder);
        ASSERT_EQ(TSerialDevice::Open("COM7", Second), 0) << "the released line opens";
        Second.reset();
        const int Probe = ::open(Pty.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(Probe, 0) << "the close clears the flag its open set";
        EXPECT_FALSE(ExclusiveFlag(Probe));
        ::close(Probe);
    }
}

TEST_F(SerialDevice, AHungUpLineIsReportedOnceThenTheWaitFails)
{
    Pty.CloseMaster();
    auto First = WaitOnce(kTestDeadline);
    ASSERT_TRUE(First);
    EXPECT_EQ(First->first, 0);
    EXPECT_EQ(First->second & EV_RXCHAR, EV_RXCHAR);
    auto Second = WaitOnce(kTestDeadline);
    ASSERT_TRUE(Second);
    EXPECT_EQ(Second->first, EIO);
    int32_t Waiting = 0;
    EXPECT_EQ(Device->BytesWaiting(Waiting), EIO);
}

TEST_F(SerialDevice, AnAbortedReadNeverWritesIntoItsBuffer)
{
    TTimeouts WaitForAll;
    WaitForAll.ReadInterval = 0;
    Device->SetTimeouts(WaitForAll);
    std::string Buffer(8, '.');
    int32_t Done = 0;
    std::unique_ptr<TTransfer> Pending;
    ASSERT_EQ(Device->StartRead(Buffer.data(), 8, Done, Pending), EINPROGRESS);
    EXPECT_EQ(Device->Purge(PURGE_RXABORT), 0);
    Pending->Wait();
    int32_t Count = -1;
    EXPECT_EQ(Pending->Result(Count), ECANCELED);
    Pending.reset();
    Pty.Send("12345678");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Buffer, "........");
}

TEST_F(SerialDevice, ARateChangeWaitsForTheLineTimeOfTheBytesWrittenBeforeIt)
{
    // A pty empties its queue at once; the bytes still need their time on the
    // line at the old rate: 48 bytes at 4800 baud, 100 ms. The write and the
    // change come back to back, as the upgrade makes them.
    TLineSettings Slow;
    Slow.BaudRate = 4800;
    ASSERT_EQ(Device->SetLineSettings(Slow), 0);
    const std::string Bytes(48, 'u');
    auto WriteThenChange = std::async(std::launch::async, [&] {
        int32_t Done = 0;
        std::unique_ptr<TTransfer> Pending;
        if (const int Error = Device->StartWrite(Bytes.data(), int32_t(Bytes.size()), Done, Pending))
            return Error;
        TLineSettings Fast;
        Fast.BaudRate = 38400;
        return Device->SetLineSettings(Fast);
    });
    // The device side, woken by the bytes, finds them still on the line at
    // the rate they were written for.
    pollfd Arrival{Pty.Master, POLLIN, 0};
    ASSERT_EQ(::poll(&Arrival, 1, int(std::chrono::milliseconds(kTestDeadline).count())), 1);
    uint32_t Seen = 0;
    ASSERT_EQ(GetLineRate(Pty.Master, Seen), 0);
    EXPECT_EQ(Seen, 4800u);
    ASSERT_EQ(WriteThenChange.wait_for(kTestDeadline), std::future_status::ready);
    EXPECT_EQ(WriteThenChange.get(), 0);
    ASSERT_EQ(GetLineRate(Pty.Master, Seen), 0);
    EXPECT_EQ(Seen, 38400u);
    EXPECT_EQ(Pty.Receive(Bytes.size()), Bytes);
}

TEST_F(SerialDevice, ARateChangeWaitsForTheLineTimeOfTwoWritesBackToBack)
{
    // Two frames of 48 bytes at 4800 baud written back to back need 200 ms
    // on the line together; the rate may not change before they have had
    // it, counted from before the first write.
    TLineSettings Slow;
    Slow.BaudRate = 4800;
    ASSERT_EQ(Device->SetLineSettings(Slow), 0);
    const std::string Frame(48, 'u');
    const auto Before = std::chrono::steady_clock::now();
    for (int Write = 0; Write < 2; ++Write) {
        int32_t Done = 0;
        std::unique_ptr<TTransfer> Pending;
        ASSERT_EQ(Device->StartWrite(Frame.data(), int32_t(Frame.size()), Done, Pending), 0);
        ASSERT_EQ(Done, int32_t(Frame.size()));
    }
    TLineSettings Fast;
    Fast.BaudRate = 38400;
    ASSERT_EQ(Device->SetLineSettings(Fast), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - Before, 200ms);
    EXPECT_EQ(Pty.Receive(2 * Frame.size()), Frame + Frame);
}
