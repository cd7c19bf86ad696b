// The man page of corlith-flash against what the program writes: every
// device_state a record can hold is listed there.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "flash/Station.h"

namespace {

using namespace flash;
using control::TDeviceState;
using control::TStage;

// The man page's text with its line ends as blanks.
std::string ManPage()
{
    std::ifstream In(CORLITH_FLASH_MAN_PAGE);
    std::stringstream Text;
    Text << In.rdbuf();
    std::string Page = Text.str();
    for (char& C : Page)
        if (C == '\n')
            C = ' ';
    return Page;
}

// Every device_state a station reports: each place the core can leave the
// device, in each stage that words it apart, before and after the first
// block, and the ends of their own (programmed, never started).
std::set<std::string> DeviceStates()
{
    std::set<std::string> States;
    for (const TDeviceState Device : {TDeviceState::Unknown, TDeviceState::Application, TDeviceState::BootLoader,
                                      TDeviceState::BootLoaderErased})
        for (const TStage Stage : {TStage::Polling, TStage::EraseSent, TStage::Programming, TStage::StartSent,
                                   TStage::Confirming, TStage::ConfirmPolling, TStage::LineDown, TStage::Stopped})
            for (const bool Programming : {false, true}) {
                TStation Station(3);
                Station.Started();
                control::TUpgradeView View;
                View.Outcome = control::TOutcome::Running;
                View.BlocksTotal = 40;
                if (Programming) {
                    View.Stage = TStage::Programming;
                    Station.Upgrade(View);
                }
                View.Stage = Stage;
                View.Device = Device;
                View.BlocksWritten = 11;
                Station.Upgrade(View);
                States.insert(Station.View().DeviceState);
            }
    TStation NeverStarted(3);
    States.insert(NeverStarted.View().DeviceState);
    TStation Programmed(3);
    Programmed.Started();
    control::TUpgradeView Done;
    Done.Outcome = control::TOutcome::Programmed;
    Programmed.Upgrade(Done);
    States.insert(Programmed.View().DeviceState);
    return States;
}

TEST(FlashManPage, ListsEveryDeviceStateARecordHolds)
{
    const std::string Page = ManPage();
    ASSERT_NE(Page.find(".B device_state"), std::string::npos) << CORLITH_FLASH_MAN_PAGE;
    const std::set<std::string> States = DeviceStates();
    EXPECT_GE(States.size(), 8u);
    for (const std::string& State : States)
        EXPECT_NE(Page.find("\"" + State + "\""), std::string::npos) << "not in the man page: " << State;
}

}  // namespace
