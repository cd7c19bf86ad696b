// Failures the campaign found in the upgrade core that are not mended yet
// (README tells each). The regular tests and the short campaign pass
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
        // START, F8 or a line back while Polls are pending: the Polls
        // before, still pending, take the boot loader's prompt answers to
        // the last one, and the search goes on to the boot command at 4800
        // (seed 8230: three Polls answered within 12 ms each; seed 240
        // after GOING OFFLINE; seed 24785646929492 after START).
        "2: the boot command written though the boot loader answered the last Poll of this round behind unanswered ones",
    };
    return Keys;
}

}  // namespace campaign
