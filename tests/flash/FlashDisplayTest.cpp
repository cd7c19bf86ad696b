// What corlith-flash writes while the upgrades run: live lines redrawn in
// place on a terminal, plain lines of every change elsewhere, the summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "flash/StationDisplay.h"

namespace {

using namespace flash;

// Checks the text of the progress display without a terminal or a device. LiveBlock and LiveLine
// are called directly with made-up station views and their strings compared; TStationDisplay
// writes to a temporary file, which Written() reads back piece by piece. Read marks how far the
// file has been read, and the stream must stand at its end between calls, since both the display
// and Written() move the same position.
class FlashDisplay : public ::testing::Test {
protected:
    void SetUp() override { File = std::tmpfile(); }
    void TearDown() override { std::fclose(File); }

    // What has been written since the last call.
    std::string Written()
    {
        // C asks for a flush or a seek between writing and reading on one stream; the position
        // taken next is then the end of what was written.
        std::fflush(File);
        const long End = std::ftell(File);
        std::string Text(static_cast<size_t>(End - Read), '\0');
        std::fseek(File, Read, SEEK_SET);
        const size_t N = std::fread(Text.data(), 1, Text.size(), File);
        Text.resize(N);
        Read = End;
        // Back to the end, so the display's next write is allowed after the read and overwrites
        // nothing.
        std::fseek(File, End, SEEK_SET);
        return Text;
    }

    static TStationView View(int Port, int Percent, const std::string& Status)
    {
        TStationView V;
        V.ComNumber = Port;
        V.Percent = Percent;
        // Whole-number division: 50 % gives 20 blocks, 42 % gives 1680 / 100 = 16.
        V.Blocks = Percent * 40 / 100;
        V.PortText = "COM: " + std::to_string(Port);
        V.StatusText = Status;
        return V;
    }

    std::FILE* File = nullptr;
    long Read = 0;
};

TEST_F(FlashDisplay, LiveBlockFitsTheTerminalsWidthAndHeight)
{
    struct TCase {
        int Ports, Columns, Rows;
        size_t Lines;
        std::string First;  // the start of the first line
    };
    // The bar shrinks from 10 cells to 7 and then goes; half of 7 shows as 3. Thirty ports do not
    // fit 24 rows, so a totals line leads and one row stays free: 23 lines, or 9 of 10. The totals
    // are 30 x 20 and 30 x 40 blocks, cut at 60 columns to 59 characters with dots.
    const std::vector<TCase> Cases = {
        {3, 80, 24, 3, "COM1  [#####-----]  50% 20/40  "},
        {3, 60, 24, 3, "COM1  [###----]  50% 20/40  "},
        {3, 30, 24, 3, "COM1   50% 20/40  "},
        {30, 80, 24, 23, "30 ports: 30 running, 0 programmed, 0 failed; 600/1200 blocks"},
        {30, 60, 10, 9, "30 ports: 30 running, 0 programmed, 0 failed; 600/1200 b..."},
        {3, 0, 0, 3, "COM1  [#####-----]  50% 20/40  "},  // size unknown: 80 x 24
    };
    for (const TCase& Case : Cases) {
        std::vector<TStationView> Views;
        for (int Port = 1; Port <= Case.Ports; ++Port)
            Views.push_back(View(Port, 50, "Flash erase OK"));
        const std::vector<std::string> Lines = LiveBlock(Views, Case.Columns, Case.Rows);
        ASSERT_EQ(Lines.size(), Case.Lines) << Case.Ports << " " << Case.Columns;
        // rfind with position 0 finds the text only at the very start, which makes this a prefix
        // check.
        EXPECT_EQ(Lines[0].rfind(Case.First, 0), 0u) << Lines[0];
        for (const std::string& Line : Lines)
            EXPECT_LT(Line.size(), static_cast<size_t>(Case.Columns ? Case.Columns : 80)) << Line;
    }
}

TEST_F(FlashDisplay, LiveLineTellsTheStageRateAndTimeLeft)
{
    TStationView V = View(3, 42, "Flash erase OK");
    V.AllBlocks = 40;
    V.Blocks = 16;
    V.BlocksSeconds = 8;  // 2 blocks a second: 12 s for the 24 left
    V.StageText = "Programming block 17 of 40";
    // 16 blocks of 1,024 bytes in 8 s are 2,048 bytes a second, shown as 2.0 kB/s. The line has 77
    // characters, so a width of 79 cuts nothing.
    EXPECT_EQ(LiveLine(V, 79), "COM3  [####------]  42% 16/40  2.0 kB/s 0:12 left  Programming block 17 of 40");
}

TEST_F(FlashDisplay, PlainLinesTellEveryChangeThenTheSummary)
{
    TStationDisplay Display(File, platform::TStream::Output, false);
    std::vector<TStationView> Views = {View(3, 0, "READY TO UPGRADE"), View(4, 0, "")};
    // The second argument holds one list of new texts per view, in the order of Views. The empty
    // lists of the next call must add no line.
    Display.Update(Views, {{"COM: 3", "READY TO UPGRADE"}, {"COM: unable to open"}});
    Display.Update(Views, {{}, {}});
    EXPECT_EQ(Written(), "COM3: COM: 3\nCOM3: READY TO UPGRADE\nCOM4: COM: unable to open\n");
    Views[0].Outcome = TOutcome::Programmed;
    Views[0].ResultText = "System Programmed OK";
    Views[0].Seconds = 15.44;
    Views[1].Outcome = TOutcome::Failed;
    Views[1].ResultText = "COM: unable to open";
    Display.Summary(Views);
    EXPECT_EQ(Written(), "COM3     15.4 s  System Programmed OK\n"
                         "COM4      0.0 s  COM: unable to open\n");
    EXPECT_EQ(Written().find('\x1b'), std::string::npos);
}

}  // namespace
