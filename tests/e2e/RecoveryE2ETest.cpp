// A device picked up wherever an interrupted upgrade left it, end to end:
// START alone leads to a whole upgrade whether the device waits in its boot
// loader at 38400 baud or runs its application at 4800, also when it
// vanishes mid-transfer and comes back in either. The normal path is the
// other tests' business; here every upgrade must end in "System Programmed
// OK" with the built-in image in the device's flash.
#include "E2EFixture.h"

#include <algorithm>
#include <ostream>

#include "vcl/StdCtrls.h"

namespace e2e {
namespace {

struct TComeBackRow {
    const char* Name;
    sim::TDeviceMode Mode;
};

void PrintTo(const TComeBackRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

class RecoveryTest : public UpgradeTest {
protected:
    bool PanelShowed(int Index, const std::string& Text) const
    {
        const std::vector<std::string> Texts = PanelTexts(Index);
        return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
    }
};

TEST_F(RecoveryTest, ADeviceWaitingInItsBootLoaderIsUpgradedFromStart)
{
    BeginWithFastTicks({}, true);
    EXPECT_EQ(RunUpgradeFromStart(), "System Programmed OK");
    ExpectUpgraded();
    EXPECT_TRUE(PanelShowed(1, "Looking for the boot loader"));
    EXPECT_EQ(Device->Counters().Erases, 1);
}

class ComeBackTest : public RecoveryTest, public ::testing::WithParamInterface<TComeBackRow> {};

TEST_P(ComeBackTest, ADeviceThatVanishesMidTransferIsUpgradedWhenItComesBack)
{
    sim::TSimFaults F;
    F.VanishAfterBlock = 10;
    F.ComeBackAfter = 300ms;
    F.ComeBackMode = GetParam().Mode;
    BeginWithFastTicks(F);
    EXPECT_EQ(RunUpgradeFromStart(), "System Programmed OK");
    ExpectUpgraded();
    EXPECT_EQ(Device->Counters().Returns, 1);
    EXPECT_EQ(Device->Counters().Erases, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, ComeBackTest,
                         ::testing::Values(TComeBackRow{"InItsBootLoader", sim::TDeviceMode::dmData},
                                           TComeBackRow{"InItsApplication", sim::TDeviceMode::dmCommand}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace e2e
