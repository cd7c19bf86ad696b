#include "control/UpgradeWords.h"

#include <algorithm>

#include "image/WorkingImage.h"
#include "link/Frames.h"

namespace control {

namespace {

bool Confirming(TStage Stage)
{
    return Stage == TStage::StartSent || Stage == TStage::Confirming || Stage == TStage::ConfirmPolling;
}

}  // namespace

int AllBlocks(const TUpgradeView& View)
{
    return View.BlocksTotal > 0 ? View.BlocksTotal : image::ImageSize / devlink::BlockDataSize;
}

int BlockInFlight(const TUpgradeView& View, const TUpgradeSeen& Seen)
{
    // A block out whose answer has not come, while the upgrade runs (its
    // answer awaited, or the line lost and looked for since); after the
    // stop, only when the line's loss stopped it: a refused block was
    // answered, an unanswered one is named by the reason.
    const bool Running = UpgradeRunning(View.Stage) && View.Outcome == TOutcome::Running;
    const bool Sent = (Running || Seen.LostIn) && Seen.LastBlock > 0 && Seen.LastBlock == View.BlocksWritten + 1;
    return Sent ? Seen.LastBlock : 0;
}

namespace {

// Start Application answered OK and the application not yet heard.
std::string StartAnsweredWords(const TUpgradeView& View)
{
    return "starting its new firmware: all " + std::to_string(AllBlocks(View)) +
           " blocks written and Start Application answered OK, the new firmware not confirmed";
}

// In the boot loader after Erase Flash went out: how far the line showed.
std::string ErasedWords(const TUpgradeView& View, const TUpgradeSeen& Seen)
{
    const std::string All = std::to_string(AllBlocks(View));
    switch (View.Stage) {
    case TStage::StartSent:
        if (Seen.LastRequest == devlink::ReqStartApplication)
            return "in its boot loader, all " + All + " blocks written; Start Application sent, the device's answer unknown";
        return "in its boot loader, all " + All + " blocks written";
    case TStage::Confirming:
    case TStage::ConfirmPolling: return StartAnsweredWords(View);
    case TStage::EraseSent:
        if (Seen.LastRequest == devlink::ReqEraseFlash)
            return "in its boot loader, Erase Flash sent, not confirmed; its flash may be erased";
        break;
    default: break;
    }
    if (!Seen.Programming)
        return DeviceStateText(View.Device);
    const std::string Written = "in its boot loader, " + std::to_string(View.BlocksWritten) + " of " + All + " blocks written";
    if (const int Block = BlockInFlight(View, Seen))
        return Written + ", block " + std::to_string(Block) + " sent, not confirmed";
    return Written;
}

}  // namespace

std::string DeviceWords(const TUpgradeView& View, const TUpgradeSeen& Seen)
{
    if (View.Outcome == TOutcome::Programmed)
        return Seen.OtherFirmware.empty() ? "running its new firmware"
                                          : "running a firmware that answered FW ID \"" + Seen.OtherFirmware + "\"";
    if (!Seen.Started || View.Outcome == TOutcome::None)
        return "not reached; its firmware is unchanged";
    if (Seen.LostIn && View.Device != TDeviceState::Unknown) {
        // The line went while the device was heard: where it was then is
        // known, not where it is (it may have reset, or be back in its
        // application).
        TUpgradeView Then = View;
        Then.Stage = *Seen.LostIn;
        Then.Outcome = TOutcome::Running;
        TUpgradeSeen Before = Seen;
        Before.LostIn.reset();
        return "not known since the line was lost; last heard " + DeviceWords(Then, Before);
    }
    const std::string Base = DeviceStateText(View.Device);
    switch (View.Device) {
    case TDeviceState::Unknown:
        // The FW ID answers lost after Start Application answered OK: the
        // image was accepted, its start is what is not known.
        if (Seen.StartAnswered)
            return StartAnsweredWords(View);
        return Base + (Seen.Programming || Seen.EraseWritten ? "; its flash may be erased" : "; no erase was sent");
    case TDeviceState::Application:
    case TDeviceState::BootLoader: return Base;
    case TDeviceState::BootLoaderErased: return ErasedWords(View, Seen);
    }
    return Base;
}

std::string StageWords(const TUpgradeView& View, const TUpgradeSeen& Seen)
{
    switch (View.Stage) {
    case TStage::Idle: return Seen.Started ? "Opening the port" : "Waiting";
    case TStage::BootSent:
    case TStage::UpgradeDue:
    case TStage::UpgradeSent: return "Asking the device to enter its boot loader";
    case TStage::Polling: return "Waiting for the boot loader";
    case TStage::SearchPolling: return "Looking for the boot loader";
    case TStage::EraseDue:
    case TStage::EraseSent: return "Erasing the flash";
    case TStage::Programming: {
        const int All = AllBlocks(View);
        return "Programming block " + std::to_string(std::min(View.BlocksWritten + 1, All)) + " of " +
               std::to_string(All);
    }
    case TStage::StartSent: return "Checking the image and starting the application";
    case TStage::Confirming:
    case TStage::ConfirmPolling: return "Confirming the new firmware";
    case TStage::LineDown: return "Waiting for the line";
    case TStage::Stopped: return "Stopped";
    }
    return "Stopped";
}

std::string InterruptedWords(const TUpgradeView& View, const TUpgradeSeen& Seen)
{
    const bool InBootLoader = View.Device == TDeviceState::BootLoaderErased || View.Device == TDeviceState::BootLoader;
    if (!Seen.EraseWritten && !InBootLoader)
        return "no erase was sent; the firmware is unchanged";
    const std::string Where = "the device is " + DeviceWords(View, Seen);
    if (Confirming(View.Stage))
        return Where + "; run the upgrade again to confirm it";
    if (Seen.Programming)
        return Where + "; its firmware is incomplete, run the upgrade again";
    return Where + "; run the upgrade again";
}

}  // namespace control
