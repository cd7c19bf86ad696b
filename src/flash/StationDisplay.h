// What corlith-flash shows while the upgrades run: on a terminal a live
// block redrawn in place that fits the terminal's width and height (a line
// per port: port, bar, blocks, rate, time left and the stage in words; a
// summary line first when the ports outnumber the rows); elsewhere a plain
// line whenever a port's status changes. Then the summary, one line per
// port. No colour. Main thread only.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "flash/Station.h"
#include "platform/Console.h"

namespace flash {

// One port's live line, at most Columns characters.
std::string LiveLine(const TStationView& View, size_t Columns = 79);
// The live block for a terminal of Columns x Rows: one line per port when
// they fit in Rows - 1 rows; else a summary line of every port, then the
// ports still running, as many as fit.
std::vector<std::string> LiveBlock(const std::vector<TStationView>& Views, int Columns, int Rows);
// One port's summary line: port, the window's words for the end, time taken.
std::string SummaryLine(const TStationView& View);

class TStationDisplay {
public:
    // Live: the terminal behind Which (Stream is its stdio stream); plain
    // lines on Stream otherwise. Quiet: nothing but the summary's failures.
    TStationDisplay(std::FILE* Stream, platform::TStream Which, bool Live, bool Quiet = false);

    // Live: redraws the block when it changed. Plain: writes Changes (per
    // port, in the order of Views) as "COMn: text" lines.
    void Update(const std::vector<TStationView>& Views, const std::vector<std::vector<std::string>>& Changes);
    // Whole lines shown above the live block (never overwritten by it), or
    // written as they are.
    void Print(const std::string& Text);
    void Summary(const std::vector<TStationView>& Views);

private:
    std::FILE* FStream;
    platform::TStream FWhich;
    bool FQuiet;
    std::unique_ptr<platform::TLiveLines> FLive;  // null: plain lines
};

}  // namespace flash
