// Failures the campaign found in the upgrade core that are not mended yet
// (FOUND.md tells each). The regular tests and the short campaign pass
// them over, counted and printed, so that they do not hide new ones; a
// mended one leaves this list and its history moves to CampaignTest.cpp's
// kFound.
#pragma once

#include <string>
#include <vector>

namespace campaign {

inline const std::vector<std::string>& OpenFailures()
{
    static const std::vector<std::string> Keys = {
        // F8 or START after a stop in data mode: the boot command at 38400.
        "2: command 246 written at 38400 baud",
        // A stray response mid-transfer and a long check: Start
        // Application's late answer taken for a Poll's; the port stays at
        // 38400 while the application runs.
        "5: the port left at 38400 baud after the upgrade ended",
        // The port dialog while a slow boot loader starts: the search ends
        // at 4800 while the boot loader listens at 38400.
        "5: the port left at 4800 baud after the upgrade ended",
        // Start Application's answer past its bound, taken for the next
        // Poll's: Erase Flash to a device restarting into its application.
        "2: Erase Flash written to a device that is not the boot loader that answered the Poll",
    };
    return Keys;
}

}  // namespace campaign
