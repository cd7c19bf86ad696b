// How corlith-flash reads the window's outputs: which end each sequence of
// panel texts, progress and message boxes means, in the window's words, and
// what an interrupted device is said to be left in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flash/Station.h"
#include "flash/StationDisplay.h"

namespace {

using namespace flash;

// One output of the window: a panel text (Panel 0..2), a progress position
// (Panel -1) or a message box (Panel -2 information, -3 error).
struct TOutput {
    int Panel;
    std::string Text;
    int Position = 0;
};

std::unique_ptr<TStation> Feed(const std::vector<TOutput>& Outputs)
{
    auto Station = std::make_unique<TStation>(3);
    Station->Started();
    for (const TOutput& O : Outputs) {
        if (O.Panel >= 0)
            Station->PanelText(O.Panel, O.Text);
        else if (O.Panel == -1)
            Station->Progress(O.Position);
        else
            Station->Message(O.Text, O.Panel == -2 ? vcl::mtInformation : vcl::mtError);
    }
    return Station;
}

TEST(FlashStation, EndsAsTheWindowShowsIt)
{
    struct TCase {
        const char* Name;
        std::vector<TOutput> Outputs;
        TOutcome Outcome;
        std::string Result;
    };
    const std::vector<TCase> Cases = {
        {"programmed",
         {{0, "COM: 3"}, {1, "READY TO UPGRADE                        "}, {1, "Status: Data"},
          {1, " Flash erase OK"}, {-1, "", 50}, {-1, "", 100}, {1, "Wait for CRC Check...."},
          {1, "Programmed OK"}, {-1, "", 0}, {-2, "System Programmed OK"}},
         TOutcome::Programmed, "System Programmed OK"},
        {"port missing", {{0, "COM: unable to open"}}, TOutcome::Failed, "COM: unable to open"},
        {"block refused", {{1, " Flash erase OK"}, {-1, "", 5}, {1, "Verify error"}}, TOutcome::Failed, "Verify error"},
        {"erase refused", {{1, "Send Data Fail"}}, TOutcome::Failed, "Send Data Fail"},
        {"block: command error", {{1, "Command 3 Error"}}, TOutcome::Failed, "Command 3 Error"},
        {"start refused", {{1, "Program Fail"}, {-3, "System Program Fail"}}, TOutcome::Failed,
         "System Program Fail (Program Fail)"},
        {"start: other status", {{1, "Wait for CRC Check...."}, {-3, "System Program Fail"}}, TOutcome::Failed,
         "System Program Fail"},
        {"error box", {{0, "COM: 3"}, {-3, "Write error: 5"}}, TOutcome::Failed, "Write error: 5"},
        {"busy, still running", {{0, "COM: busy"}, {1, "Read error: 5"}}, TOutcome::Running, ""},
        {"first end counts", {{1, "Verify error"}, {-2, "System Programmed OK"}}, TOutcome::Failed, "Verify error"},
    };
    for (const TCase& Case : Cases) {
        const TStationView View = Feed(Case.Outputs)->View();
        EXPECT_EQ(View.Outcome, Case.Outcome) << Case.Name;
        EXPECT_EQ(View.ResultText, Case.Result) << Case.Name;
    }
}

TEST(FlashStation, ShowsDeviceTextSafelyAndCountsBlocksFromTheBar)
{
    // The device's reply text goes to a terminal: no control bytes get through.
    const TStationView View =
        Feed({{1, "READY\x1b[2J TO\x07 UPGRADE\xff   "}, {-1, "", 7}})->View();
    EXPECT_EQ(View.StatusText, "READY?[2J TO? UPGRADE?");
    EXPECT_EQ(View.Blocks, 3);  // 3 blocks of 40 show as 7 %
    for (const auto& [Percent, Blocks] : std::vector<std::pair<int, int>>{{0, 0}, {2, 1}, {5, 2}, {97, 39}, {100, 40}})
        EXPECT_EQ(Feed({{-1, "", Percent}})->View().Blocks, Blocks) << Percent;
    // The live line tells the stage in words, not the reply buffer.
    EXPECT_NE(LiveLine(View).find("[----------]   7%  3/40  Asking the device to enter its boot loader"),
              std::string::npos)
        << LiveLine(View);
    // A long end fits one row of an 80-column terminal.
    auto Interrupted = Feed({{1, " Flash erase OK"}, {-1, "", 30}});
    Interrupted->Interrupt(true);
    const std::string Line = LiveLine(Interrupted->View());
    EXPECT_EQ(Line.size(), 79u);
    EXPECT_EQ(Line.substr(Line.size() - 3), "...");
}

TEST(FlashStation, GivesUpAndInterruptsWithWhatTheDeviceWasLeftIn)
{
    auto Silent = Feed({{0, "COM: 3"}, {1, "Status: Command"}});
    Silent->GiveUp(20);
    EXPECT_EQ(Silent->View().Outcome, TOutcome::TimedOut);
    EXPECT_EQ(Silent->View().ResultText,
              "No result within 20 s; last status: Status: Command; the device is in command mode; its firmware is "
              "unchanged");

    struct TCase {
        std::vector<TOutput> Outputs;
        bool DataMode;
        std::string Result;
    };
    const std::vector<TCase> Cases = {
        {{{1, "READY TO UPGRADE"}}, false, "still in command mode, no erase was sent; the firmware is unchanged"},
        {{{1, "GOING OFFLINE"}}, true, "the device is in its boot loader, its flash may be erased"},
        {{{1, " Flash erase OK"}, {-1, "", 30}}, true, "12 of 40 blocks written; its firmware is incomplete"},
        {{{1, " Flash erase OK"}, {-1, "", 100}, {1, "Wait for CRC Check...."}}, true,
         "all 40 blocks written, Start Application not answered"},
    };
    for (const TCase& Case : Cases) {
        auto Station = Feed(Case.Outputs);
        Station->Interrupt(Case.DataMode);
        EXPECT_EQ(Station->View().Outcome, TOutcome::Interrupted);
        EXPECT_NE(Station->View().ResultText.find(Case.Result), std::string::npos) << Station->View().ResultText;
    }
    // An upgrade that has ended stays as it ended.
    auto Done = Feed({{-2, "System Programmed OK"}});
    Done->Interrupt(false);
    Done->GiveUp(1);
    EXPECT_EQ(Done->View().Outcome, TOutcome::Programmed);
}

}  // namespace
