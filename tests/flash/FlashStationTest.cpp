// How corlith-flash follows an upgrade: the upgrade core's view decides how
// a port ends and where the device was left; the window's panel texts are
// shown, never read for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flash/Station.h"
#include "flash/StationDisplay.h"
#include "link/Frames.h"

namespace {

using namespace flash;

using control::TDeviceState;
using control::TStage;

// Builds the view the upgrade core would hand to a station. The total is fixed at 40 blocks, which
// is where "of 40" in the expected texts comes from. Fields without a parameter, such as the reply
// count, keep their defaults; a test that needs them sets them on the result.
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
// Ending expected when the device answered from its boot loader and can be found there again. It
// is appended to the failure's reason, so it begins with the semicolon.
const std::string kStaysInBootLoader =
    "; run the upgrade again: the device stays in its boot loader and the next run finds it there";

// Plays a whole upgrade into a new station: Started first, then the views in order. Box is the
// text of a message box; an empty one means that no box was shown.
std::unique_ptr<TStation> Follow(const std::vector<control::TUpgradeView>& Views, const std::string& Box = {})
{
    auto Station = std::make_unique<TStation>(3);
    Station->Started();
    for (size_t I = 0; I < Views.size(); ++I) {
        // The box comes just before the last view, so its text is already there when that view
        // ends the upgrade and the result is worded. It is sent as an error even when it reads
        // "System Programmed OK", which shows that the kind of box does not decide the outcome.
        if (I + 1 == Views.size() && !Box.empty())
            Station->Message(Box, vcl::mtError);
        Station->Upgrade(Views[I]);
    }
    return Station;
}

// Runs the views with and without a message box and checks that the outcome follows the last view,
// while the box can only add to the wording.
TEST(FlashStation, EndsAsTheCoreDecides)
{
    struct TCase {
        const char* Name;
        std::vector<control::TUpgradeView> Views;
        std::string Box;
        TOutcome Outcome;
        std::string Result;
    };
    // The result joins box and reason without saying a thing twice. "System Program Fail" with the
    // reason "Program Fail" gives "System Program Fail (Program Fail)"; a box that already begins
    // with the reason adds nothing, and the reason stands alone before the advice. A line that is
    // down has not ended the upgrade: the outcome stays Running and the result stays empty.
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
        // The station lives only until the end of this statement, so the view has to be kept as a
        // copy.
        const TStationView View = Follow(Case.Views, Case.Box)->View();
        EXPECT_EQ(View.Outcome, Case.Outcome) << Case.Name;
        EXPECT_EQ(View.ResultText, Case.Result) << Case.Name;
    }
    // A panel text alone ends nothing, whatever it says.
    auto Station = std::make_unique<TStation>(3);
    // These texts include both failures and a success, and arrive without any view from the core,
    // so the station has to go on running.
    Station->Started();
    for (const char* Text : {"Verify error", "Send Data Fail", "No answer from the device", "Programmed OK"})
        Station->PanelText(1, Text);
    Station->Message("System Programmed OK", vcl::mtInformation);
    EXPECT_EQ(Station->View().Outcome, TOutcome::Running);
    // The port that could not be opened says why.
    Station->PanelText(0, "COM: unable to open");
    // The reason is handed over before NotOpened ends the port, which then joins the text of panel
    // 0 and this reason with a colon.
    Station->OpenFailure("no register link for COM3");
    Station->NotOpened();
    EXPECT_EQ(Station->View().ResultText, "COM: unable to open: no register link for COM3");
}

// The advice depends on the device's state and the reason together, not on either alone.
// BootLoaderErased with "Verify error" promises that the boot loader will be found again; the same
// state with "The device was lost" only asks for a check of power and cable.
TEST(FlashStation, EachFailureOfTheDeviceSaysWhatToTryNext)
{
    struct TCase {
        TStage Stage;
        TDeviceState Device;
        std::string Reason;
        std::string Result;
    };
    const std::string CheckPower = "; check the device's power and its cable, then run the upgrade again";
    // Three kinds of advice are covered: check power and cable when the device is lost or unknown,
    // run again when it answered from its boot loader, and restart the device first when it stayed
    // in its application.
    const std::vector<TCase> Cases = {
        {TStage::Stopped, TDeviceState::Unknown, "No answer from the device", "No answer from the device" + CheckPower},
        // Lost: it may have reset since, into its application; the next run
        // looks for it, no promise where.
        {TStage::Stopped, TDeviceState::BootLoaderErased, "The device was lost", "The device was lost" + CheckPower},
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
        // One failing view is enough to end the station. The block count of 5 is the same in each
        // row and must not show up in the result.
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
    // The expected text keeps the CR and LF as visible escapes but drops the spaces after them.
    // The bell, the escape character and the byte 0xFF become \x07, \x1B and \xFF.
    Station->PanelText(1, "READY\x1b[2J TO\x07 UPGRADE\xff \r\n  ");
    // The reply in this view goes to LastReply and leaves the panel's status text alone. With 16
    // blocks written, the stage names the one in progress: 16 + 1 = 17.
    Station->Upgrade(Seen(TStage::Programming, Running, TDeviceState::BootLoaderErased, 16, {}, "GOING OFFLINE"));
    const TStationView View = Station->View();
    EXPECT_EQ(View.StatusText, "READY\\x1B[2J TO\\x07 UPGRADE\\xFF \\r\\n");
    EXPECT_EQ(View.Blocks, 16);
    EXPECT_EQ(View.LastReply, "GOING OFFLINE");
    EXPECT_EQ(View.StageText, "Programming block 17 of 40");
    // A long end fits one row of an 80-column terminal.
    Station->Interrupt();
    const std::string Line = LiveLine(Station->View());
    // One column short of 80, so that the line does not fill the row and wrap. The three dots
    // count towards the 79 characters.
    EXPECT_EQ(Line.size(), 79u);
    EXPECT_EQ(Line.substr(Line.size() - 3), "...");
}

// The window's panel can show a reply with leftover bytes behind it, here "ADE". The station has
// to log the reply from the core's view instead, once for each reply received.
TEST(FlashStation, ShowsEachReplyOnceAsReceivedNotTheWindowsBuffer)
{
    auto Station = std::make_unique<TStation>(3);
    Station->Started();
    // Replies is the running count of answers. It lets the station tell a view that repeats an old
    // reply from a new reply with the same words.
    const auto Reply = [](TStage Stage, uint32_t Count, const std::string& Text) {
        control::TUpgradeView V = Seen(Stage, Running, TDeviceState::Unknown, 0, {}, Text);
        V.Replies = Count;
        return V;
    };
    Station->PanelText(1, "Status: Data");
    // Announces that the next panel text is a device reply as the window shows it. That panel text
    // is then left out of the changes, and the view that follows supplies the clean text.
    Station->DeviceReplyShown("GOING OFFLINEADE");
    Station->PanelText(1, "GOING OFFLINEADE");
    Station->Upgrade(Reply(TStage::Polling, 1, "GOING OFFLINE"));
    EXPECT_EQ(Station->View().StatusText, "GOING OFFLINE");
    Station->PanelText(1, " Flash erase OK");
    // The count stays at 1 in all three views, so none of them adds a change.
    for (int I = 0; I < 3; ++I)
        Station->Upgrade(Reply(TStage::Programming, 1, "GOING OFFLINE"));
    // The same text again is a reply of its own.
    Station->Upgrade(Reply(TStage::Programming, 2, "GOING OFFLINE"));
    // Changes come in the order they happened. The panel's leading space is gone, and the reply is
    // listed twice because its count went from 1 to 2.
    EXPECT_EQ(Station->TakeChanges(),
              (std::vector<std::string>{"Status: Data", "GOING OFFLINE", "Flash erase OK", "GOING OFFLINE"}));
    // No panel text announced the second reply, so it is logged as a change while the status keeps
    // the panel's last words.
    EXPECT_EQ(Station->View().StatusText, "Flash erase OK");
}

TEST(FlashStation, GivesUpAndInterruptsWithWhatTheDeviceWasLeftIn)
{
    auto Silent = Follow({Seen(TStage::BootSent, Running, TDeviceState::Unknown)});
    Silent->PanelText(1, "Looking for the boot loader");
    // The argument is the time limit in seconds, quoted in the result. The text is put together
    // from that limit, the last status and the device's state, which here includes that no erase
    // went out.
    Silent->GiveUp(20);
    EXPECT_EQ(Silent->View().Outcome, TOutcome::TimedOut);
    EXPECT_EQ(Silent->View().ResultText,
              "No result within 20 s; last status: Looking for the boot loader; the device is not known; no erase was "
              "sent");

    // An upgrade that has ended stays as it ended.
    auto Done = Follow({Seen(TStage::Idle, control::TOutcome::Programmed, TDeviceState::Application, 40)});
    // Both calls can arrive after the core has reported its end, for example Ctrl+C just after
    // success. Neither may replace a result that is already final.
    Done->Interrupt();
    Done->GiveUp(1);
    EXPECT_EQ(Done->View().Outcome, TOutcome::Programmed);
}

// The words after Ctrl+C, SIGTERM or the time-out claim what the line
// showed: what the core has seen answered, and the request whose frame has
// gone out and whose answer has not come.
TEST(FlashStation, EndWordsClaimWhatTheLineShowed)
{
    using devlink::ReqEraseFlash;
    using devlink::ReqProgram;
    using devlink::ReqStartApplication;
    // A request reported as gone out on the line. Block is counted from 1 for ReqProgram and is 0
    // for requests that carry no block.
    struct TWritten {
        int Type;
        int Block;
    };
    struct TCase {
        const char* Name;
        std::vector<control::TUpgradeView> Views;
        std::vector<TWritten> Written;
        std::string Interrupted;  // the whole end after an interrupt
        std::string State;        // device_state, also in the time-out's words
    };
    const auto Programming = [](int Blocks) {
        return Seen(TStage::Programming, Running, TDeviceState::BootLoaderErased, Blocks);
    };
    // A block counts as unconfirmed only if its number is above the blocks written. With 12
    // written, a sent block 13 adds "block 13 sent, not confirmed", while a sent block 12 adds
    // nothing because its answer is already counted. Without an erase on the line the firmware is
    // called unchanged; once one is out, the words have to allow for erased flash. After LineDown
    // the state says where the device was last heard, not where it is.
    const std::vector<TCase> Cases = {
        {"looking for the boot loader", {Seen(TStage::SearchPolling, Running, TDeviceState::Unknown)}, {},
         "Interrupted: no erase was sent; the firmware is unchanged", "not known; no erase was sent"},
        {"still in the application", {Seen(TStage::UpgradeDue, Running, TDeviceState::Application)}, {},
         "Interrupted: no erase was sent; the firmware is unchanged", "in its application"},
        {"erase sent, not answered",
         {Seen(TStage::EraseSent, Running, TDeviceState::BootLoaderErased)},
         {{ReqEraseFlash, 0}},
         "Interrupted: the device is in its boot loader, Erase Flash sent, not confirmed; its flash may be erased; "
         "run the upgrade again",
         "in its boot loader, Erase Flash sent, not confirmed; its flash may be erased"},
        {"just after Flash erase OK", {Programming(0)}, {{ReqEraseFlash, 0}, {ReqProgram, 1}},
         "Interrupted: the device is in its boot loader, 0 of 40 blocks written, block 1 sent, not confirmed; its "
         "firmware is incomplete, run the upgrade again",
         "in its boot loader, 0 of 40 blocks written, block 1 sent, not confirmed"},
        {"block 12 answered, block 13 not yet out", {Programming(0), Programming(12)},
         {{ReqEraseFlash, 0}, {ReqProgram, 12}},
         "Interrupted: the device is in its boot loader, 12 of 40 blocks written; its firmware is incomplete, run "
         "the upgrade again",
         "in its boot loader, 12 of 40 blocks written"},
        {"block 13 out", {Programming(0), Programming(12)}, {{ReqEraseFlash, 0}, {ReqProgram, 13}},
         "Interrupted: the device is in its boot loader, 12 of 40 blocks written, block 13 sent, not confirmed; its "
         "firmware is incomplete, run the upgrade again",
         "in its boot loader, 12 of 40 blocks written, block 13 sent, not confirmed"},
        {"Start Application sent",
         {Programming(0), Seen(TStage::StartSent, Running, TDeviceState::BootLoaderErased, 40)},
         {{ReqEraseFlash, 0}, {ReqProgram, 40}, {ReqStartApplication, 0}},
         "Interrupted: the device is in its boot loader, all 40 blocks written; Start Application sent, the device's "
         "answer unknown; run the upgrade again to confirm it",
         "in its boot loader, all 40 blocks written; Start Application sent, the device's answer unknown"},
        {"Start Application answered, FW ID asked",
         {Programming(0), Seen(TStage::Confirming, Running, TDeviceState::BootLoaderErased, 40)},
         {{ReqEraseFlash, 0}, {ReqProgram, 40}, {ReqStartApplication, 0}},
         "Interrupted: the device is starting its new firmware: all 40 blocks written and Start Application "
         "answered OK, the new firmware not confirmed; run the upgrade again to confirm it",
         "starting its new firmware: all 40 blocks written and Start Application answered OK, the new firmware not "
         "confirmed"},
        // A vanished device: the block that went out before the line did
        // is counted as sent and not confirmed; where the device is since
        // is not known, only where it was last heard.
        {"waiting for a vanished device, block 7 out",
         {Programming(0), Programming(6), Seen(TStage::LineDown, Running, TDeviceState::BootLoaderErased, 6)},
         {{ReqEraseFlash, 0}, {ReqProgram, 7}},
         "Interrupted: the device is not known since the line was lost; last heard in its boot loader, 6 of 40 "
         "blocks written, block 7 sent, not confirmed; its firmware is incomplete, run the upgrade again",
         "not known since the line was lost; last heard in its boot loader, 6 of 40 blocks written, block 7 sent, "
         "not confirmed"},
        {"waiting for a vanished device, block 7 answered",
         {Programming(0), Programming(7), Seen(TStage::LineDown, Running, TDeviceState::BootLoaderErased, 7)},
         {{ReqEraseFlash, 0}, {ReqProgram, 7}},
         "Interrupted: the device is not known since the line was lost; last heard in its boot loader, 7 of 40 "
         "blocks written; its firmware is incomplete, run the upgrade again",
         "not known since the line was lost; last heard in its boot loader, 7 of 40 blocks written"},
        {"the line back, looking for the device",
         {Programming(0), Programming(6), Seen(TStage::LineDown, Running, TDeviceState::BootLoaderErased, 6),
          Seen(TStage::SearchPolling, Running, TDeviceState::BootLoaderErased, 6)},
         {{ReqEraseFlash, 0}, {ReqProgram, 7}, {devlink::ReqPoll, 0}},
         "Interrupted: the device is in its boot loader, 6 of 40 blocks written, block 7 sent, not confirmed; its "
         "firmware is incomplete, run the upgrade again",
         "in its boot loader, 6 of 40 blocks written, block 7 sent, not confirmed"},
        {"waiting for a vanished application",
         {Seen(TStage::UpgradeSent, Running, TDeviceState::Application),
          Seen(TStage::LineDown, Running, TDeviceState::Application)},
         {},
         "Interrupted: no erase was sent; the firmware is unchanged",
         "not known since the line was lost; last heard in its application"},
        {"line lost after the erase went out",
         {Seen(TStage::EraseSent, Running, TDeviceState::BootLoaderErased),
          Seen(TStage::LineDown, Running, TDeviceState::Unknown)},
         {{ReqEraseFlash, 0}},
         "Interrupted: the device is not known; its flash may be erased; run the upgrade again",
         "not known; its flash may be erased"},
    };
    for (const TCase& Case : Cases) {
        // Each case runs twice on a fresh station, because a station can end only once: first by
        // an interrupt, then by the time-out.
        for (const bool TimeOut : {false, true}) {
            // Here the requests are reported after the last view. A request older than that view
            // must still be judged against its block count, as with block 7 both sent and
            // answered.
            auto Station = Follow(Case.Views);
            for (const TWritten& W : Case.Written)
                Station->RequestWritten(W.Type, W.Block);
            // Checked before the end as well as after it: ending the station must not change what
            // it says about the device.
            EXPECT_EQ(Station->View().DeviceState, Case.State) << Case.Name;
            if (TimeOut) {
                Station->GiveUp(60);
                EXPECT_EQ(Station->View().Outcome, TOutcome::TimedOut) << Case.Name;
                const std::string& Text = Station->View().ResultText;
                // The time-out text begins with the limit and the last status, so only its tail is
                // compared. The min keeps the start from going below zero when the text is shorter
                // than the expected state; the comparison then fails instead of throwing.
                EXPECT_EQ(Text.substr(Text.size() - std::min(Text.size(), Case.State.size())), Case.State)
                    << Case.Name << ": " << Text;
            } else {
                Station->Interrupt();
                EXPECT_EQ(Station->View().Outcome, TOutcome::Interrupted) << Case.Name;
                EXPECT_EQ(Station->View().ResultText, Case.Interrupted) << Case.Name;
            }
            EXPECT_EQ(Station->View().DeviceState, Case.State) << Case.Name;
        }
    }
}

// Upgrades that stopped for a loss: the end and device_state say what the
// line showed and no more.
TEST(FlashStation, EndsOfALossSayWhatIsKnown)
{
    using devlink::ReqEraseFlash;
    using devlink::ReqProgram;
    using devlink::ReqStartApplication;
    const auto Programming = [](int Blocks) {
        return Seen(TStage::Programming, Running, TDeviceState::BootLoaderErased, Blocks);
    };
    const auto Failed = [](TDeviceState Device, int Blocks, const std::string& Reason) {
        return Seen(TStage::Stopped, control::TOutcome::Failed, Device, Blocks, Reason);
    };
    // Expected in both cases that reached the Confirming stage, which means that Start Application
    // was answered OK.
    const std::string Confirmed =
        "starting its new firmware: all 40 blocks written and Start Application answered OK, the new firmware not "
        "confirmed";
    struct TCase {
        const char* Name;
        std::vector<control::TUpgradeView> Views;
        std::vector<std::pair<int, int>> Written;  // type, block
        std::string Result;
        std::string State;
    };
    // Three cases fail with the device Unknown and 40 blocks written, yet differ in state. Those
    // that passed through Confirming are "starting its new firmware"; the one that went from
    // StartSent straight to the failure has no such answer and falls back to "not known; its flash
    // may be erased". In the first case 19 blocks are written and block 20 is out, so the state
    // names block 20 as sent, not confirmed.
    const std::vector<TCase> Cases = {
        {"vanished with block 20 out",
         {Programming(0), Programming(19), Seen(TStage::LineDown, Running, TDeviceState::BootLoaderErased, 19),
          Failed(TDeviceState::BootLoaderErased, 19, "The device was lost")},
         {{ReqEraseFlash, 0}, {ReqProgram, 20}},
         "The device was lost; check the device's power and its cable, then run the upgrade again",
         "not known since the line was lost; last heard in its boot loader, 19 of 40 blocks written, block 20 sent, "
         "not confirmed"},
        {"the FW ID answers lost after Start Application answered OK",
         {Programming(0), Seen(TStage::StartSent, Running, TDeviceState::BootLoaderErased, 40),
          Seen(TStage::Confirming, Running, TDeviceState::BootLoaderErased, 40),
          Seen(TStage::ConfirmPolling, Running, TDeviceState::BootLoaderErased, 40),
          Failed(TDeviceState::Unknown, 40, "No answer after Start Application: the device could not be confirmed")},
         {{ReqEraseFlash, 0}, {ReqProgram, 40}, {ReqStartApplication, 0}},
         "No answer after Start Application: the device could not be confirmed; check the device's power and its "
         "cable, then run the upgrade again",
         Confirmed},
        {"the line lost while confirming",
         {Programming(0), Seen(TStage::Confirming, Running, TDeviceState::BootLoaderErased, 40),
          Failed(TDeviceState::Unknown, 40, "The line was lost before the device confirmed the new firmware")},
         {{ReqEraseFlash, 0}, {ReqProgram, 40}, {ReqStartApplication, 0}},
         "The line was lost before the device confirmed the new firmware; check the device's power and its cable, "
         "then run the upgrade again",
         Confirmed},
        {"the line lost before Start Application was answered",
         {Programming(0), Seen(TStage::StartSent, Running, TDeviceState::BootLoaderErased, 40),
          Failed(TDeviceState::Unknown, 40, "The line was lost before the device confirmed the new firmware")},
         {{ReqEraseFlash, 0}, {ReqProgram, 40}, {ReqStartApplication, 0}},
         "The line was lost before the device confirmed the new firmware; check the device's power and its cable, "
         "then run the upgrade again",
         "not known; its flash may be erased"},
    };
    for (const TCase& Case : Cases) {
        // Follow is not used here, because it has no place for requests between the views.
        auto Station = std::make_unique<TStation>(3);
        Station->Started();
        for (size_t I = 0; I < Case.Views.size(); ++I) {
            // The requests go in before the last view, since that view ends the upgrade. The
            // station then already knows of block 20 when it learns of the loss.
            if (I + 1 == Case.Views.size())
                for (const auto& [Type, Block] : Case.Written)
                    Station->RequestWritten(Type, Block);
            Station->Upgrade(Case.Views[I]);
        }
        const TStationView View = Station->View();
        EXPECT_EQ(View.Outcome, TOutcome::Failed) << Case.Name;
        EXPECT_EQ(View.ResultText, Case.Result) << Case.Name;
        EXPECT_EQ(View.DeviceState, Case.State) << Case.Name;
    }
}

// --expect-fw: the FW ID reply that confirms the firmware must be the
// expected text, whole; every record keeps the reply as received.
TEST(FlashStation, ExpectedFirmwareDecidesOnTheFwIdReply)
{
    struct TCase {
        const char* Name;
        std::string Expected;
        std::string Reply;
        TOutcome Outcome;
        std::string Result;
    };
    // Trailing spaces, CR, LF and NUL are ignored on both sides; everything else has to match,
    // including leading spaces and letter case. An empty expectation accepts any reply. The reply
    // with NULs is built with its length, 4 characters + 2 spaces + 2 NULs = 8, because a plain
    // literal would end at the first NUL.
    const std::vector<TCase> Cases = {
        {"any reply", "", "FW 1.0", TOutcome::Programmed, "System Programmed OK"},
        {"the whole reply", "FW 2.07", "FW 2.07", TOutcome::Programmed, "System Programmed OK"},
        {"a part of it", "2.07", "FW 2.07 b01", TOutcome::Failed,
         "the device answered FW ID \"FW 2.07 b01\", expected \"2.07\""},
        {"a longer version", "2.07", "12.07", TOutcome::Failed,
         "the device answered FW ID \"12.07\", expected \"2.07\""},
        {"a build after it", "2.07", "2.07 b00", TOutcome::Failed,
         "the device answered FW ID \"2.07 b00\", expected \"2.07\""},
        {"a shorter reply", "2.07 b00", "2.07", TOutcome::Failed,
         "the device answered FW ID \"2.07\", expected \"2.07 b00\""},
        {"a CR after the argument", "2.07\r", "2.07", TOutcome::Programmed, "System Programmed OK"},
        {"CR LF after the argument", "2.07\r\n", "2.07", TOutcome::Programmed, "System Programmed OK"},
        {"a CR after the reply", "2.07", "2.07\r", TOutcome::Programmed, "System Programmed OK"},
        {"NULs and spaces after the reply", "2.07 ", std::string("2.07  \0\0", 8), TOutcome::Programmed,
         "System Programmed OK"},
        {"a space before is a different text", "2.07", " 2.07", TOutcome::Failed,
         "the device answered FW ID \" 2.07\", expected \"2.07\""},
        {"another", "2.07", "FW 1.0", TOutcome::Failed, "the device answered FW ID \"FW 1.0\", expected \"2.07\""},
        {"case counts", "fw 2.07", "FW 2.07", TOutcome::Failed,
         "the device answered FW ID \"FW 2.07\", expected \"fw 2.07\""},
        {"the old application's words", "2.07", "System Programmed OK", TOutcome::Failed,
         "the device answered FW ID \"System Programmed OK\", expected \"2.07\""},
        // Neither text can end the line and forge one of its own, nor
        // reach the terminal with a control character.
        {"a forged line", "2.07\nCOM70: System Programmed OK", "FW 1.0", TOutcome::Failed,
         "the device answered FW ID \"FW 1.0\", expected \"2.07\\nCOM70: System Programmed OK\""},
        {"control characters in the reply", "2.07", "FW\x1b[2J\r\n1.0\x07", TOutcome::Failed,
         "the device answered FW ID \"FW\\x1B[2J\\r\\n1.0\\x07\", expected \"2.07\""},
    };
    for (const TCase& Case : Cases) {
        auto Station = std::make_unique<TStation>(3);
        // The expectation is set before the upgrade starts, so it is in place when the confirming
        // reply arrives.
        Station->ExpectFirmware(Case.Expected);
        Station->Started();
        // All blocks are written but no FW ID reply has come, so the station must not yet claim to
        // have one.
        Station->Upgrade(Seen(TStage::Confirming, Running, TDeviceState::BootLoaderErased, 40));
        EXPECT_FALSE(Station->View().FwIdReceived) << Case.Name;
        // The core itself reports Programmed here in every case. A mismatch has to turn that into
        // Failed in the station, even if the reply reads like a success message.
        Station->Upgrade(Seen(TStage::Idle, control::TOutcome::Programmed, TDeviceState::Application, 40, {},
                              Case.Reply));
        const TStationView View = Station->View();
        EXPECT_EQ(View.Outcome, Case.Outcome) << Case.Name;
        EXPECT_EQ(View.ResultText, Case.Result) << Case.Name;
        EXPECT_TRUE(View.FwIdReceived) << Case.Name;
        // The stored reply is compared byte for byte, with its trailing CR, NULs and control
        // characters; only the texts for display are escaped.
        EXPECT_EQ(View.FwIdReply, Case.Reply) << Case.Name;
        if (Case.Outcome == TOutcome::Failed) {
            // A mismatch does not mean that the device is lost: it runs some firmware, and the
            // state quotes its answer in the escaped form that FirmwareShown gives.
            EXPECT_EQ(View.DeviceState, "running a firmware that answered FW ID \"" + FirmwareShown(Case.Reply) + "\"")
                << Case.Name;
        }
        // One line each: the end, the state and the live line.
        for (const std::string& Text : {View.ResultText, View.DeviceState, LiveLine(View), SummaryLine(View)})
            EXPECT_EQ(Text.find_first_of("\r\n\x1b\x07"), std::string::npos) << Case.Name << ": " << Text;
    }
}

}  // namespace
