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
    static const std::vector<std::string> Keys = {};
    return Keys;
}

}  // namespace campaign
