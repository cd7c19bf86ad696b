#include "flash/StationDisplay.h"

#include <algorithm>

#include "image/WorkingImage.h"
#include "link/EscapedText.h"
#include "link/Frames.h"
#include "platform/ProgramText.h"

namespace flash {

namespace {

// Size assumed when the terminal does not tell its own.
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;
constexpr int kAllBlocks = image::ImageSize / devlink::BlockDataSize;

// The port as named on the command line, escaped: a device path is the
// user's text.
std::string ShownName(const TStationView& View)
{
    return View.Name.empty() ? "COM" + std::to_string(View.ComNumber) : devlink::EscapedText(View.Name);
}

std::string PortName(const TStationView& View)
{
    std::string Name = ShownName(View);
    Name.resize(std::max<size_t>(Name.size(), 6), ' ');
    return Name;
}

// What the port's line says after its figures: the stage, or the end.
std::string Words(const TStationView& View)
{
    if (View.Outcome != TOutcome::Running)
        return View.ResultText;
    // A line that has gone: what the port panel says about it.
    if (View.LineDown && !View.PortText.empty())
        return View.StageText + " - " + View.PortText;
    return View.StageText.empty() ? View.StatusText : View.StageText;
}

// "1.2 kB/s 0:09 left" while blocks are being written, else "".
std::string RateAndTimeLeft(const TStationView& View)
{
    if (View.Outcome != TOutcome::Running || View.Blocks <= 0 || View.BlocksSeconds <= 0 ||
        View.Blocks >= View.AllBlocks)
        return {};
    const double BlocksPerSecond = View.Blocks / View.BlocksSeconds;
    const int Left = static_cast<int>((View.AllBlocks - View.Blocks) / BlocksPerSecond + 0.5);
    char Text[48];
    std::snprintf(Text, sizeof Text, "%.1f kB/s %d:%02d left  ",
                  BlocksPerSecond * devlink::BlockDataSize / 1000.0, Left / 60, Left % 60);
    return Text;
}

std::string Cut(std::string Line, size_t Columns)
{
    if (Line.size() > Columns)
        Line = Columns > 3 ? Line.substr(0, Columns - 3) + "..." : Line.substr(0, Columns);
    return Line;
}

}  // namespace

std::string LiveLine(const TStationView& View, size_t Columns)
{
    // The bar takes an eighth of the width, 5 to 12 cells; none when narrow.
    const int BarWidth = Columns < 40 ? 0 : static_cast<int>(std::clamp<size_t>((Columns + 1) / 8, 5, 12));
    std::string Line = PortName(View);
    if (BarWidth > 0) {
        const int Filled = View.Percent * BarWidth / 100;
        Line += "[" + std::string(static_cast<size_t>(Filled), '#') +
                std::string(static_cast<size_t>(BarWidth - Filled), '-') + "] ";
    }
    char Figures[32];
    std::snprintf(Figures, sizeof Figures, "%3d%% %2d/%d  ", View.Percent, View.Blocks,
                  View.AllBlocks ? View.AllBlocks : kAllBlocks);
    return Cut(Line + Figures + RateAndTimeLeft(View) + Words(View), Columns);
}

std::vector<std::string> LiveBlock(const std::vector<TStationView>& Views, int Columns, int Rows)
{
    // The last column stays empty: a line that filled it would wrap on
    // some terminals and break the redraw in place.
    const size_t Width = static_cast<size_t>(std::max(Columns > 0 ? Columns : kDefaultColumns, 2) - 1);
    const size_t Room = static_cast<size_t>(std::max(Rows > 0 ? Rows : kDefaultRows, 2) - 1);
    std::vector<std::string> Lines;
    if (Views.size() <= Room) {
        for (const TStationView& View : Views)
            Lines.push_back(LiveLine(View, Width));
        return Lines;
    }
    int Done = 0, Failed = 0, Blocks = 0, AllBlocks = 0;
    for (const TStationView& View : Views) {
        Done += View.Outcome == TOutcome::Programmed;
        Failed += View.Outcome != TOutcome::Programmed && View.Outcome != TOutcome::Running;
        Blocks += View.Blocks;
        AllBlocks += View.AllBlocks ? View.AllBlocks : kAllBlocks;
    }
    const int Running = static_cast<int>(Views.size()) - Done - Failed;
    Lines.push_back(Cut(std::to_string(Views.size()) + " ports: " + std::to_string(Running) + " running, " +
                            std::to_string(Done) + " programmed, " + std::to_string(Failed) + " failed; " +
                            std::to_string(Blocks) + "/" + std::to_string(AllBlocks) + " blocks",
                        Width));
    for (const TStationView& View : Views)
        if (View.Outcome == TOutcome::Running && Lines.size() < Room)
            Lines.push_back(LiveLine(View, Width));
    return Lines;
}

std::string SummaryLine(const TStationView& View)
{
    char Time[32];
    std::snprintf(Time, sizeof Time, "%7.1f s  ", View.Seconds);
    return PortName(View) + Time + View.ResultText;
}

TStationDisplay::TStationDisplay(std::FILE* Stream, platform::TStream Which, bool Live, bool Quiet)
    : FStream(Stream), FWhich(Which), FQuiet(Quiet)
{
    if (Live && !Quiet)
        FLive = std::make_unique<platform::TLiveLines>(Which);
}

void TStationDisplay::Update(const std::vector<TStationView>& Views,
                             const std::vector<std::vector<std::string>>& Changes)
{
    if (FQuiet)
        return;
    if (FLive) {
        // The size is asked each time: a resized terminal gets a block of
        // its new size at the next redraw.
        const platform::TTerminalSize Size = platform::TerminalSize(FWhich);
        FLive->Draw(LiveBlock(Views, Size.Columns, Size.Rows));
        return;
    }
    // A write that fails (a closed pipe) is dropped: the upgrades go on.
    for (size_t I = 0; I < Views.size() && I < Changes.size(); ++I)
        for (const std::string& Text : Changes[I])
            platform::WriteText(FStream, ShownName(Views[I]) + ": " + Text + "\n");
    std::fflush(FStream);
}

void TStationDisplay::Print(const std::string& Text)
{
    if (FLive) {
        FLive->Print(Text);
        return;
    }
    platform::WriteText(FStream, Text);
    std::fflush(FStream);
}

void TStationDisplay::Summary(const std::vector<TStationView>& Views)
{
    if (FLive) {
        // The block gives way to the summary.
        FLive->Draw({});
        FLive->Finish();
    }
    std::string Out;
    for (const TStationView& View : Views)
        if (!FQuiet || View.Outcome != TOutcome::Programmed)
            Out += SummaryLine(View) + "\n";
    Print(Out);
}

}  // namespace flash
