// What corlith-flash writes while the upgrades run: live lines redrawn in
// place on a terminal, plain lines of every change elsewhere, the summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "flash/StationDisplay.h"

namespace {

using namespace flash;

class FlashDisplay : public ::testing::Test {
protected:
    void SetUp() override { File = std::tmpfile(); }
    void TearDown() override { std::fclose(File); }

    // What has been written since the last call.
    std::string Written()
    {
        std::fflush(File);
        const long End = std::ftell(File);
        std::string Text(static_cast<size_t>(End - Read), '\0');
        std::fseek(File, Read, SEEK_SET);
        const size_t N = std::fread(Text.data(), 1, Text.size(), File);
        Text.resize(N);
        Read = End;
        std::fseek(File, End, SEEK_SET);
        return Text;
    }

    static TStationView View(int Port, int Percent, const std::string& Status)
    {
        TStationView V;
        V.ComNumber = Port;
        V.Percent = Percent;
        V.Blocks = Percent * 40 / 100;
        V.PortText = "COM: " + std::to_string(Port);
        V.StatusText = Status;
        return V;
    }

    std::FILE* File = nullptr;
    long Read = 0;
};

TEST_F(FlashDisplay, LiveLinesAreRedrawnInPlaceOnlyWhenTheyChange)
{
    TStationDisplay Display(File, true);
    std::vector<TStationView> Views = {View(3, 0, "Status: Command"), View(14, 50, "Flash erase OK")};
    Display.Update(Views, {});
    EXPECT_EQ(Written(), "\r\x1b[2KCOM3  [--------------------]   0%  0/40  Status: Command\n"
                         "\r\x1b[2KCOM14 [##########----------]  50% 20/40  Flash erase OK\n");
    Display.Update(Views, {});
    EXPECT_EQ(Written(), "");  // nothing changed, nothing drawn
    Views[1] = View(14, 52, "Flash erase OK");
    Display.Update(Views, {});
    const std::string Redraw = Written();
    EXPECT_EQ(Redraw.rfind("\x1b[2A", 0), 0u) << Redraw;  // back up two rows first
    EXPECT_NE(Redraw.find("52% 20/40"), std::string::npos) << Redraw;
}

TEST_F(FlashDisplay, PlainLinesTellEveryChangeThenTheSummary)
{
    TStationDisplay Display(File, false);
    std::vector<TStationView> Views = {View(3, 0, "READY TO UPGRADE"), View(4, 0, "")};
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
