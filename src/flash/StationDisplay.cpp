#include "flash/StationDisplay.h"

#include <algorithm>

#include "image/WorkingImage.h"
#include "link/Frames.h"

namespace flash {

namespace {

constexpr int kBarWidth = 20;
// A live line that wrapped would take two rows and break the redraw in
// place: lines are cut to fit a terminal of 80 columns (the summary has the
// whole text).
constexpr size_t kLiveColumns = 79;
constexpr int kAllBlocks = image::ImageSize / devlink::BlockDataSize;

std::string PortName(const TStationView& View)
{
    std::string Name = "COM" + std::to_string(View.ComNumber);
    Name.resize(std::max<size_t>(Name.size(), 6), ' ');
    return Name;
}

// What the port's line says after its bar: the status, or the end.
std::string Words(const TStationView& View)
{
    if (View.Outcome != TOutcome::Running)
        return View.ResultText;
    // A port the window cannot reach says so in its port panel.
    if (View.PortText == "COM: busy")
        return View.StatusText.empty() ? View.PortText : View.PortText + " - " + View.StatusText;
    return View.StatusText.empty() ? View.PortText : View.StatusText;
}

}  // namespace

std::string LiveLine(const TStationView& View)
{
    const int Filled = View.Percent * kBarWidth / 100;
    char Figures[32];
    std::snprintf(Figures, sizeof Figures, "] %3d%% %2d/%d  ", View.Percent, View.Blocks, kAllBlocks);
    std::string Line = PortName(View) + "[" + std::string(static_cast<size_t>(Filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - Filled), '-') + Figures + Words(View);
    if (Line.size() > kLiveColumns)
        Line = Line.substr(0, kLiveColumns - 3) + "...";
    return Line;
}

std::string SummaryLine(const TStationView& View)
{
    char Time[32];
    std::snprintf(Time, sizeof Time, "%7.1f s  ", View.Seconds);
    return PortName(View) + Time + View.ResultText;
}

TStationDisplay::TStationDisplay(std::FILE* Stream, bool Live) : FStream(Stream), FLive(Live)
{
    if (Live && (Stream == stdout || Stream == stderr))
        FLiveLines = std::make_unique<platform::TLiveLines>(Stream == stdout ? platform::TStream::Output
                                                                             : platform::TStream::Error);
}

void TStationDisplay::Update(const std::vector<TStationView>& Views,
                             const std::vector<std::vector<std::string>>& Changes)
{
    if (FLive) {
        std::vector<std::string> Lines;
        for (const TStationView& View : Views)
            Lines.push_back(LiveLine(View));
        if (Lines == FShown)
            return;
        if (FLiveLines) {
            FLiveLines->Draw(Lines);
            FShown = std::move(Lines);
            return;
        }
        std::string Out;
        // Back to the first line drawn last time, then every line anew.
        if (!FShown.empty())
            Out += "\x1b[" + std::to_string(FShown.size()) + "A";
        for (const std::string& Line : Lines)
            Out += "\r\x1b[2K" + Line + "\n";
        std::fputs(Out.c_str(), FStream);
        std::fflush(FStream);
        FShown = std::move(Lines);
        return;
    }
    for (size_t I = 0; I < Views.size() && I < Changes.size(); ++I)
        for (const std::string& Text : Changes[I])
            std::fprintf(FStream, "COM%d: %s\n", Views[I].ComNumber, Text.c_str());
    std::fflush(FStream);
}

void TStationDisplay::Summary(const std::vector<TStationView>& Views)
{
    if (FLiveLines)
        FLiveLines->Finish();
    std::string Out = FLive ? "\n" : "";
    for (const TStationView& View : Views)
        Out += SummaryLine(View) + "\n";
    std::fputs(Out.c_str(), FStream);
    std::fflush(FStream);
}

}  // namespace flash
