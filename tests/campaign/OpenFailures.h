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
        // A copy of the last block's answer taken for Start Application's,
        // then a long check: the confirmation ends at 38400 under the
        // application. "seed=113118073862248 faults-end=42400000us
        // tick=458127us; CheckTime p=7125; Start at=1021992us; Duplicate
        // answer=39 p=2790; Delay answer=45 p=7112; Delay answer=47 p=6471"
        "5: the port left at 38400 baud after the upgrade ended",
    };
    return Keys;
}

}  // namespace campaign
