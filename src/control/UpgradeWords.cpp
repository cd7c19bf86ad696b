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

std::string DeviceWords(const TUpgradeView& View, TUpgradeSeen Seen)
{
    const std::string All = std::to_string(AllBlocks(View));
    if (View.Outcome == TOutcome::Programmed)
        return "running its new firmware";
    if (!Seen.Started || View.Outcome == TOutcome::None)
        return "not reached; its firmware is unchanged";
    const std::string Base = DeviceStateText(View.Device);
    switch (View.Device) {
    case TDeviceState::Unknown:
        return Base + (Seen.Programming ? "; its flash may be erased" : "; no erase was sent");
    case TDeviceState::Application:
    case TDeviceState::BootLoader: return Base;
    case TDeviceState::BootLoaderErased:
        if (Confirming(View.Stage))
            return "in its boot loader, all " + All + " blocks written, the new firmware not confirmed";
        if (Seen.Programming)
            return "in its boot loader, " + std::to_string(View.BlocksWritten) + " of " + All + " blocks written";
        return Base;
    }
    return Base;
}

std::string StageWords(const TUpgradeView& View, TUpgradeSeen Seen)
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

std::string InterruptedWords(const TUpgradeView& View, TUpgradeSeen Seen)
{
    switch (View.Device) {
    case TDeviceState::BootLoaderErased:
        return "the device is " + DeviceWords(View, Seen) + "; its firmware is incomplete, run the upgrade again";
    case TDeviceState::BootLoader: return "the device is " + DeviceWords(View, Seen) + "; run the upgrade again";
    default: return "no erase was sent; the firmware is unchanged";
    }
}

}  // namespace control
