// Low latency at open, put back at close, through the seam of the driver's
// low-latency flag: a pty has no such flag, so the stand-in plays drivers
// that have it off, have it on, or refuse.
#include <cerrno>
#include <vector>

#include "PtyPair.h"
#include "platform/DriverStandIn.h"
#include "platform/SerialDevice.h"

using namespace testing_support;
using namespace platform;

namespace {

class TLatencyDriver : public TDriverStandIn {
public:
    TLatencyDriver(bool On, int GetError, int SetError) : Flag(On), FGetError(GetError), FSetError(SetError) {}

    int OutputQueued(uint32_t& Count) override
    {
        Count = 0;
        return 0;
    }
    int GetLowLatency(bool& On) override
    {
        if (FGetError)
            return FGetError;
        On = Flag;
        return 0;
    }
    int SetLowLatency(bool On) override
    {
        Sets.push_back(On);
        if (FSetError)
            return FSetError;
        Flag = On;
        return 0;
    }

    bool Flag;
    std::vector<bool> Sets;  // every request to set the flag, in order

private:
    const int FGetError, FSetError;
};

class LowLatency : public ::testing::Test {
protected:
    void TearDown() override { SetDriverStandIn(nullptr); }

    TComRegisterFolder Register;
    TPtyPair Pty;
};

}  // namespace

TEST_F(LowLatency, IsAskedForAtOpenAndPutBackAtCloseAndARefusalIsHarmless)
{
    struct TCase {
        const char* Driver;
        bool On;  // the flag before the open
        int GetError, SetError;
        std::vector<bool> SetsWhileOpen, SetsInAll;
        bool FlagAfter;
    };
    const TCase Cases[] = {
        {"adapter with the flag off", false, 0, 0, {true}, {true, false}, false},
        {"adapter with the flag already on", true, 0, 0, {}, {}, true},
        {"driver without the request (a pty)", false, ENOTTY, 0, {}, {}, false},
        {"driver that refuses to set it", false, 0, EINVAL, {true}, {true}, false},
    };
    ASSERT_FALSE(Pty.SlavePath.empty());
    Register.Link(7, Pty.SlavePath);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Driver);
        TLatencyDriver Driver(Case.On, Case.GetError, Case.SetError);
        SetDriverStandIn(&Driver);
        std::unique_ptr<TSerialDevice> Device;
        ASSERT_EQ(TSerialDevice::Open("COM7", Device), 0);
        EXPECT_EQ(Driver.Sets, Case.SetsWhileOpen);
        // The port works as ever.
        int32_t Done = 0;
        std::unique_ptr<TTransfer> Pending;
        EXPECT_EQ(Device->StartWrite("ok", 2, Done, Pending), 0);
        EXPECT_EQ(Pty.Receive(2), "ok");
        Device.reset();
        EXPECT_EQ(Driver.Sets, Case.SetsInAll);
        EXPECT_EQ(Driver.Flag, Case.FlagAfter);
        SetDriverStandIn(nullptr);
    }
}

TEST_F(LowLatency, APtyRefusesTheRequestAndOpensAsBefore)
{
    ASSERT_FALSE(Pty.SlavePath.empty());
    Register.Link(7, Pty.SlavePath);
    std::unique_ptr<TSerialDevice> Device;
    ASSERT_EQ(TSerialDevice::Open("COM7", Device), 0);
    Device.reset();
    ASSERT_EQ(TSerialDevice::Open("COM7", Device), 0);
}
