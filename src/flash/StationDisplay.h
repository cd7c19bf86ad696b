// What corlith-flash shows while the upgrades run: on a terminal one live
// line per port (port, a progress bar with percent and blocks, the status
// text), redrawn in place; elsewhere a plain line whenever a port's status
// changes. Then the summary, one line per port. Main thread only.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "flash/Station.h"
#include "platform/Console.h"

namespace flash {

// One port's live line, at most 79 characters.
std::string LiveLine(const TStationView& View);
// One port's summary line: port, the window's words for the end, time taken.
std::string SummaryLine(const TStationView& View);

class TStationDisplay {
public:
    // Live on the program's standard output or error: drawn by the console's
    // TLiveLines; live on another stream: with ANSI cursor movement.
    TStationDisplay(std::FILE* Stream, bool Live);

    // Live: redraws the lines when they changed. Plain: writes Changes
    // (per port, in the order of Views) as "COMn: text" lines.
    void Update(const std::vector<TStationView>& Views, const std::vector<std::vector<std::string>>& Changes);
    void Summary(const std::vector<TStationView>& Views);

private:
    std::FILE* FStream;
    bool FLive;
    std::vector<std::string> FShown;  // live: the lines on screen
    std::unique_ptr<platform::TLiveLines> FLiveLines;
};

}  // namespace flash
