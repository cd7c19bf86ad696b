#include "flash/NextStep.h"

namespace flash {

namespace {

bool StartsWith(const std::string& Text, const char* Prefix)
{
    return Text.rfind(Prefix, 0) == 0;
}

}  // namespace

std::string NextStep(const control::TUpgradeView& View)
{
    using control::TDeviceState;
    const bool InBootLoader = View.Device == TDeviceState::BootLoader || View.Device == TDeviceState::BootLoaderErased;
    // A device whose line went may have reset since: where it was last
    // heard is no promise of where the next run meets it.
    const bool Lost = StartsWith(View.Reason, "The device was lost") || StartsWith(View.Reason, "The line was lost");
    // The boot loader keeps the device until an image is started: START, F8
    // or the next run finds it there, whatever its flash holds.
    const std::string Again =
        InBootLoader && !Lost
            ? "run the upgrade again: the device stays in its boot loader and the next run finds it there"
            : "run the upgrade again";
    // Silence or a lost line: the power, the cable or the port first.
    if (StartsWith(View.Reason, "No answer") || Lost)
        return "check the device's power and its cable, then " + Again;
    // The application answered but did not hand over to its boot loader.
    if (StartsWith(View.Reason, "The device did not go offline"))
        return "restart the device, then run the upgrade again";
    return Again;
}

}  // namespace flash
