// corlith-flash's live display on a terminal of a given size, with 3 ports
// and with more ports than rows: what the screen and its scrollback hold
// once the program has ended.
#include <algorithm>
#include <string>
#include <vector>

#include "FlashDevices.h"
#include "FlashRunner.h"
#include "TerminalScreen.h"

namespace {

using namespace flash_test;
using namespace std::chrono_literals;

using FlashScreen = FlashDevicesTest;

// The screen at the end holds the summary, one line per port, and nothing
// of the live block: no line of it left behind, none pushed into the
// scrollback, none wrapped.
TEST_F(FlashScreen, EndsWithTheSummaryAndNoTraceOfTheLiveBlock)
{
    struct TCase {
        int Ports;
        TTerminal Terminal;
    };
    const std::vector<TCase> Cases = {
        {3, {80, 24}},
        {3, {60, 24}},
        {30, {80, 24}},
        {30, {60, 24}},
    };
    constexpr int FirstPort = 3;
    for (const TCase& Case : Cases) {
        const int Columns = Case.Terminal.Columns, Rows = Case.Terminal.Rows;
        const std::string Name =
            std::to_string(Case.Ports) + " ports in " + std::to_string(Columns) + "x" + std::to_string(Rows);
        for (auto& Device : Devices)
            Device->Stop();
        Devices.clear();
        std::vector<std::string> Args;
        for (int Port = FirstPort; Port < FirstPort + Case.Ports; ++Port) {
            StartDevice(Port);
            Args.push_back("COM" + std::to_string(Port));
        }
        TFlashProcess Process(Args, Case.Terminal);
        const TFlashResult R = Process.Wait(90s);
        ASSERT_TRUE(R.Ended) << Name;
        EXPECT_EQ(R.Status, 0) << Name << R.Err;

        TTerminalScreen Screen(Columns, Rows);
        Screen.Write(R.Out);
        EXPECT_TRUE(Screen.Unknown.empty()) << Name << ": " << Screen.Unknown.front();
        EXPECT_EQ(Screen.Wraps, 0) << Name;
        EXPECT_EQ(Screen.UpsBeyondTop, 0) << Name;
        // The block was redrawn in place, as tall as the rows allow and no
        // taller: a line per port, or a summary line and the ports that fit.
        EXPECT_EQ(Screen.MostRowsUp + 1, std::min(Case.Ports, Rows - 1)) << Name;

        for (const auto& Device : Devices)
            EXPECT_TRUE(FlashHolds(*Device, image::BuiltInImage)) << Name << " COM" << Device->ComNumber();

        const std::vector<std::string> History = Screen.History();
        std::string Shown;
        for (const std::string& Line : History)
            Shown += Line + "\n";
        EXPECT_EQ(History.size(), static_cast<size_t>(Case.Ports)) << Name << ":\n" << Shown;
        if (History.size() != static_cast<size_t>(Case.Ports))
            continue;
        for (size_t I = 0; I < History.size(); ++I) {
            const std::string& Line = History[I];
            const std::string Port = "COM" + std::to_string(FirstPort + static_cast<int>(I)) + " ";
            EXPECT_EQ(Line.rfind(Port, 0), 0u) << Name << ": " << Line;
            EXPECT_NE(Line.find(" s  System Programmed OK"), std::string::npos) << Name << ": " << Line;
            EXPECT_LT(Line.size(), static_cast<size_t>(Columns)) << Name << ": " << Line;
        }
    }
}

}  // namespace
