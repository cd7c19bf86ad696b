// Every cell of the table of moves, walked: each stage reached by the
// normal road (in each mode where it has two), each cue given to it once.
// The core must take a row of that very cell and end in the row's next
// stage; a cell the table says cannot happen must never be reached; every
// other cell must be reached by some walk. Then the table itself: ordered,
// each cell ending in a row that always holds, and README showing it.
#include <array>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "CoreRig.h"
#include "control/UpgradeMoves.h"

namespace control::test {
namespace {

struct TWay {
    const char* Name;
    TStage Stage;
    std::function<void(TCoreRig&)> Reach;
};

const TWay Ways[] = {
    {"fresh", TStage::Idle, [](TCoreRig&) {}},
    {"boot command", TStage::BootSent, [](TCoreRig& R) { R.ToBootSent(); }},
    {"ready", TStage::UpgradeDue, [](TCoreRig& R) { R.ToUpgradeDue(); }},
    {"upgrade command", TStage::UpgradeSent, [](TCoreRig& R) { R.ToUpgradeSent(); }},
    {"offline", TStage::Polling, [](TCoreRig& R) { R.ToPolling(); }},
    {"a Poll out", TStage::Polling, [](TCoreRig& R) { R.ToPollSent(); }},
    {"search", TStage::SearchPolling, [](TCoreRig& R) { R.ToSearchPolling(); }},
    {"erase held", TStage::EraseDue,
     [](TCoreRig& R) {
         R.ToPollSent();
         R.Ticks(2);
         R.Wait(20ms);
         R.Response(0);
     }},
    {"erase out", TStage::EraseSent, [](TCoreRig& R) { R.ToEraseSent(); }},
    {"block out", TStage::Programming, [](TCoreRig& R) { R.ToProgramming(); }},
    {"start application out", TStage::StartSent, [](TCoreRig& R) { R.ToStartSent(); }},
    {"FW ID out", TStage::Confirming, [](TCoreRig& R) { R.ToConfirming(); }},
    {"confirm Poll out", TStage::ConfirmPolling,
     [](TCoreRig& R) {
         R.ToConfirming();
         R.Wait(AppAsked);
     }},
    {"lost in data mode", TStage::LineDown,
     [](TCoreRig& R) {
         R.ToProgramming();
         R.Feed(TEventKind::LineLost);
     }},
    {"lost in command mode", TStage::LineDown,
     [](TCoreRig& R) {
         R.ToUpgradeSent();
         R.Feed(TEventKind::LineLost);
     }},
    {"block refused", TStage::Stopped,
     [](TCoreRig& R) {
         R.ToProgramming();
         R.Wait(20ms);
         R.Response(1);
     }},
    {"search ended", TStage::Stopped,
     [](TCoreRig& R) {
         R.Feed(TEventKind::Start);
         R.Ticks(60);
     }},
};

void Give(TCoreRig& R, TCue Cue)
{
    switch (Cue) {
    case TCue::StartOrF8: R.Feed(TEventKind::Start); return;
    case TCue::SendProgram: R.Feed(TEventKind::SendProgram); return;
    case TCue::SwitchStatus: R.Feed(TEventKind::SwitchStatus); return;
    case TCue::PortDialog: R.Feed(TEventKind::PortDialog); return;
    case TCue::Tick: R.Feed(TEventKind::Tick); return;
    case TCue::Deadline: R.Deadline(); return;
    case TCue::Reply:
        R.Wait(20ms);
        R.Reply("READY TO UPGRADE");
        return;
    case TCue::Response:
        R.Wait(20ms);
        R.Response(0);
        return;
    case TCue::LineLost: R.Feed(TEventKind::LineLost); return;
    case TCue::LineBack: R.Feed(TEventKind::LineBack); return;
    }
}

bool CannotHappen(TStage Stage, TCue Cue)
{
    for (const TMoveRow& Row : MoveCell(Stage, Cue))
        if (Row.Guard != TGuard::CannotHappen)
            return false;
    return true;
}

TEST(CoreCells, EveryCellIsWalked)
{
    std::set<std::pair<int, int>> Walked;
    for (const TWay& Way : Ways) {
        for (int C = 0; C < kCueCount; ++C) {
            const TCue Cue = static_cast<TCue>(C);
            SCOPED_TRACE(std::string(Way.Name) + ", " + CueName(Cue));
            TCoreRig R;
            Way.Reach(R);
            ASSERT_EQ(R.Stage(), Way.Stage);
            const uint64_t Before = R.Core.Moves();
            Give(R, Cue);
            if (R.Core.Moves() == Before)
                continue;  // the event reached no cell (a frame not cut in this mode, no deadline)
            const TMoveRow* Row = R.Core.LastMove();
            ASSERT_NE(Row, nullptr);
            EXPECT_EQ(Row->Stage, Way.Stage);
            EXPECT_EQ(Row->Cue, Cue);
            EXPECT_EQ(R.Stage(), Row->Next) << StageName(R.Stage());
            EXPECT_FALSE(CannotHappen(Way.Stage, Cue));
            Walked.insert({static_cast<int>(Way.Stage), C});
        }
    }
    for (int S = 0; S < kStageCount; ++S) {
        for (int C = 0; C < kCueCount; ++C) {
            if (!CannotHappen(static_cast<TStage>(S), static_cast<TCue>(C))) {
                EXPECT_TRUE(Walked.count({S, C}))
                    << StageName(static_cast<TStage>(S)) << " × " << CueName(static_cast<TCue>(C)) << " not walked";
            }
        }
    }
}

// Every cell has rows, in table order, and its last row always holds (or
// the cell cannot happen): no event falls through the table.
TEST(CoreCells, EveryCellEndsInARowThatAlwaysHolds)
{
    for (int S = 0; S < kStageCount; ++S) {
        for (int C = 0; C < kCueCount; ++C) {
            const auto Cell = MoveCell(static_cast<TStage>(S), static_cast<TCue>(C));
            ASSERT_FALSE(Cell.empty()) << StageName(static_cast<TStage>(S)) << " × " << CueName(static_cast<TCue>(C));
            const TGuard Last = Cell.back().Guard;
            EXPECT_TRUE(Last == TGuard::Always || Last == TGuard::CannotHappen)
                << StageName(static_cast<TStage>(S)) << " × " << CueName(static_cast<TCue>(C));
        }
    }
    const auto Table = MoveTable();
    for (size_t I = 1; I < Table.size(); ++I) {
        const auto Key = [](const TMoveRow& R) { return std::pair{static_cast<int>(R.Stage), static_cast<int>(R.Cue)}; };
        EXPECT_LE(Key(Table[I - 1]), Key(Table[I])) << "row " << I;
    }
}

// README's "How an upgrade moves" shows the table as it is.
TEST(CoreCells, ReadmeShowsTheTable)
{
    std::ifstream In(CORLITH_SOURCE_DIR "/README.md");
    ASSERT_TRUE(In) << "README.md not found";
    std::stringstream All;
    All << In.rdbuf();
    const std::string Text = All.str();
    const std::string Begin = "<!-- moves: begin -->\n", End = "<!-- moves: end -->";
    const size_t From = Text.find(Begin), To = Text.find(End);
    ASSERT_NE(From, std::string::npos);
    ASSERT_NE(To, std::string::npos);
    EXPECT_EQ(Text.substr(From + Begin.size(), To - From - Begin.size()), RenderMoveTable())
        << "README's table differs: build corlith-move-table and paste its output between the markers";
}

}  // namespace
}  // namespace control::test
