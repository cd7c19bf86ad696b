// How corlith-flash follows an upgrade: the upgrade core's view decides how
// a port ends and where the device was left; the window's panel texts are
// shown, never read for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flash/Station.h"
#include "flash/StationDisplay.h"

namespace {

using namespace flash;

using control::TDeviceState;
using control::TStage;

control::TUpgradeView Seen(TStage Stage, control::TOutcome Outcome, TDeviceState Device, int Blocks = 0,
                           std::string Reason = {}, std::string Reply = {})
{
    control::TUpgradeView V;
    V.Stage = Stage;
    V.Outcome = Outcome;
    V.Device = Device;
    V.BlocksWritten = Blocks;
    V.BlocksTotal = 40;
    V.Reason = std::move(Reason);
    V.LastReply = std::move(Reply);
    return V;
}

constexpr auto Running = control::TOutcome::Running;
const std::string kStaysInBootLoader =
    "; run the upgrade again: the device stays in its boot loader and the next run finds it there";

std::unique_ptr<TStation> Follow(const std::vector<control::TUpgradeView>& Views, const std::string& Box = {})
{
    auto Station = std::make_unique<TStation>(3);
    Station->Started();
    for (size_t I = 0; I < Views.size(); ++I) {
        if (I + 1 == Views.size() && !Box.empty())
            Station->Message(Box, vcl::mtError);
        Station->Upgrade(Views[I]);
    }
    return Station;
}

TEST(FlashStation, EndsAsTheCoreDecides)
{
    struct TCase {
        const char* Name;
        std::vector<control::TUpgradeView> Views;
        std::string Box;
        TOutcome Outcome;
        std::string Result;
    };
    const std::vector<TCase> Cases = {
        {"programmed",
         {Seen(TStage::Programming, Running, TDeviceState::BootLoaderErased, 20),
          Seen(TStage::Idle, control::TOutcome::Programmed, TDeviceState::Application, 40)},
         "System Programmed OK", TOutcome::Programmed, "System Programmed OK"},
        {"block refused",
         {Seen(TStage::Stopped, control::TOutcome::Failed, TDeviceState::BootLoaderErased, 5, "Verify error")}, "",
         TOutcome::Failed, "Verify error" + kStaysInBootLoader},
        {"start refused",
         {Seen(TStage::Stopped, control::TOutcome::Failed, TDeviceState::BootLoaderErased, 40, "Program Fail")},
         "System Program Fail", TOutcome::Failed, "System Program Fail (Program Fail)" + kStaysInBootLoader},
        {"unanswered block",
         {Seen(TStage::Stopped, control::TOutcome::Failed, TDeviceState::BootLoaderErased, 20,
               "No answer to Program block 21 of 40")},
         "No answer to Program block 21 of 40: press START to program the device again", TOutcome::Failed,
         "No answer to Program block 21 of 40; check the device's power and its cable, then run the upgrade again: "
         "the device stays in its boot loader and the next run finds it there"},
        {"still running", {Seen(TStage::LineDown, Running, TDeviceState::BootLoaderErased, 9)}, "", TOutcome::Running,
         ""},
    };
    for (const TCase& Case : Cases) {
        const TStationView View = Follow(Case.Views, Case.Box)->View();
        EXPECT_EQ(View.Outcome, Case.Outcome) << Case.Name;
        EXPECT_EQ(View.ResultText, Case.Result) << Case.Name;
    }
    // A panel text alone ends nothing, whatever it says.
    auto Station = std::make_unique<TStation>(3);
    Station->Started();
    for (const char* Text : {"Verify error", "Send Data Fail", "No answer from the device", "Programmed OK"})
        Station->PanelText(1, Text);
    Station->Message("System Programmed OK", vcl::mtInformation);
    EXPECT_EQ(Station->View().Outcome, TOutcome::Running);
    // The port that could not be opened says why.
    Station->PanelText(0, "COM: unable to open");
    Station->OpenFailure("no register link for COM3");
    Station->NotOpened();
    EXPECT_EQ(Station->View().ResultText, "COM: unable to open: no register link for COM3");
}

TEST(FlashStation, EachFailureOfTheDeviceSaysWhatToTryNext)
{
    struct TCase {
        TStage Stage;
        TDeviceState Device;
        std::string Reason;
        std::string Result;
    };
    const std::string CheckPower = "; check the device's power and its cable, then run the upgrade again";
    const std::vector<TCase> Cases = {
        {TStage::Stopped, TDeviceState::Unknown, "No answer from the device", "No answer from the device" + CheckPower},
        {TStage::Stopped, TDeviceState::BootLoaderErased, "The device was lost",
         "The device was lost" + CheckPower + ": the device stays in its boot loader and the next run finds it there"},
        {TStage::Stopped, TDeviceState::Application, "The device was lost", "The device was lost" + CheckPower},
        {TStage::Stopped, TDeviceState::BootLoaderErased, "Verify error", "Verify error" + kStaysInBootLoader},
        {TStage::Stopped, TDeviceState::BootLoaderErased, "Send Data Fail", "Send Data Fail" + kStaysInBootLoader},
        {TStage::Stopped, TDeviceState::BootLoader, "Erase Flash answered with status 9",
         "Erase Flash answered with status 9" + kStaysInBootLoader},
        {TStage::Stopped, TDeviceState::Unknown, "No answer after Start Application: the device could not be confirmed",
         "No answer after Start Application: the device could not be confirmed" + CheckPower},
        {TStage::Stopped, TDeviceState::Application, "The device did not go offline",
         "The device did not go offline; restart the device, then run the upgrade again"},
    };
    for (const TCase& Case : Cases) {
        const TStationView View = Follow({Seen(Case.Stage, control::TOutcome::Failed, Case.Device, 5, Case.Reason)})->View();
        EXPECT_EQ(View.Outcome, TOutcome::Failed);
        EXPECT_EQ(View.ResultText, Case.Result);
    }
}

TEST(FlashStation, ShowsDeviceTextSafelyAndTheStageInWords)
{
    // The device's reply text goes to a terminal: no control bytes get through.
    auto Station = std::make_unique<TStation>(3);
    Station->Started();
    Station->PanelText(1, "READY\x1b[2J TO\x07 UPGRADE\xff   ");
    Station->Upgrade(Seen(TStage::Programming, Running, TDeviceState::BootLoaderErased, 16, {}, "GOING OFFLINE"));
    const TStationView View = Station->View();
    EXPECT_EQ(View.StatusText, "READY?[2J TO? UPGRADE?");
    EXPECT_EQ(View.Blocks, 16);
    EXPECT_EQ(View.LastReply, "GOING OFFLINE");
    EXPECT_EQ(View.StageText, "Programming block 17 of 40");
    // A long end fits one row of an 80-column terminal.
    Station->Interrupt();
    const std::string Line = LiveLine(Station->View());
    EXPECT_EQ(Line.size(), 79u);
    EXPECT_EQ(Line.substr(Line.size() - 3), "...");
}

TEST(FlashStation, ShowsEachReplyOnceAsReceivedNotTheWindowsBuffer)
{
    auto Station = std::make_unique<TStation>(3);
    Station->Started();
    const auto Reply = [](TStage Stage, uint32_t Count, const std::string& Text) {
        control::TUpgradeView V = Seen(Stage, Running, TDeviceState::Unknown, 0, {}, Text);
        V.Replies = Count;
        return V;
    };
    Station->PanelText(1, "Status: Data");
    Station->DeviceReplyShown("GOING OFFLINEADE");
    Station->PanelText(1, "GOING OFFLINEADE");
    Station->Upgrade(Reply(TStage::Polling, 1, "GOING OFFLINE"));
    EXPECT_EQ(Station->View().StatusText, "GOING OFFLINE");
    Station->PanelText(1, " Flash erase OK");
    for (int I = 0; I < 3; ++I)
        Station->Upgrade(Reply(TStage::Programming, 1, "GOING OFFLINE"));
    // The same text again is a reply of its own.
    Station->Upgrade(Reply(TStage::Programming, 2, "GOING OFFLINE"));
    EXPECT_EQ(Station->TakeChanges(),
              (std::vector<std::string>{"Status: Data", "GOING OFFLINE", "Flash erase OK", "GOING OFFLINE"}));
    EXPECT_EQ(Station->View().StatusText, "Flash erase OK");
}

TEST(FlashStation, GivesUpAndInterruptsWithWhatTheDeviceWasLeftIn)
{
    auto Silent = Follow({Seen(TStage::BootSent, Running, TDeviceState::Unknown)});
    Silent->PanelText(1, "Looking for the boot loader");
    Silent->GiveUp(20);
    EXPECT_EQ(Silent->View().Outcome, TOutcome::TimedOut);
    EXPECT_EQ(Silent->View().ResultText,
              "No result within 20 s; last status: Looking for the boot loader; the device is not known; no erase was "
              "sent");

    struct TCase {
        control::TUpgradeView View;
        std::string Result;
    };
    const std::vector<TCase> Cases = {
        // Looking for the boot loader is not the boot loader.
        {Seen(TStage::SearchPolling, Running, TDeviceState::Unknown), "no erase was sent; the firmware is unchanged"},
        {Seen(TStage::UpgradeDue, Running, TDeviceState::Application), "no erase was sent; the firmware is unchanged"},
        {Seen(TStage::EraseSent, Running, TDeviceState::BootLoaderErased),
         "the device is in its boot loader, its flash may be erased"},
        {Seen(TStage::Programming, Running, TDeviceState::BootLoaderErased, 12),
         "12 of 40 blocks written; its firmware is incomplete"},
        {Seen(TStage::StartSent, Running, TDeviceState::BootLoaderErased, 40),
         "all 40 blocks written, the new firmware not confirmed"},
    };
    for (const TCase& Case : Cases) {
        auto Station = std::make_unique<TStation>(3);
        Station->Started();
        if (Case.View.Stage == TStage::StartSent || Case.View.BlocksWritten > 0)
            Station->Upgrade(Seen(TStage::Programming, Running, TDeviceState::BootLoaderErased));
        Station->Upgrade(Case.View);
        Station->Interrupt();
        EXPECT_EQ(Station->View().Outcome, TOutcome::Interrupted);
        EXPECT_NE(Station->View().ResultText.find(Case.Result), std::string::npos) << Station->View().ResultText;
    }
    // An upgrade that has ended stays as it ended.
    auto Done = Follow({Seen(TStage::Idle, control::TOutcome::Programmed, TDeviceState::Application, 40)});
    Done->Interrupt();
    Done->GiveUp(1);
    EXPECT_EQ(Done->View().Outcome, TOutcome::Programmed);
}

}  // namespace
