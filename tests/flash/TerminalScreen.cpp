/*
 * Feeds output through a small state machine, one character at a time, and keeps an unfinished
 * escape sequence in FEscape, so a sequence may be split between two Write calls. Line feeds and
 * finished sequences act on one shared cursor and grid. FColumn may equal FColumns after a full
 * row: the wrap happens only when another printable character arrives.
 */
#include "TerminalScreen.h"

#include <algorithm>
#include <cstdlib>

namespace flash_test {

namespace {

std::string TrimmedRight(const std::string& Line)
{
    const size_t End = Line.find_last_not_of(' ');
    return End == std::string::npos ? std::string() : Line.substr(0, End + 1);
}

}  // namespace

TTerminalScreen::TTerminalScreen(int Columns, int Rows)
    : FColumns(Columns), FRows(Rows), FGrid(static_cast<size_t>(Rows), std::string(static_cast<size_t>(Columns), ' '))
{
}

void TTerminalScreen::Write(const std::string& Bytes)
{
    for (const char C : Bytes) {
        if (!FEscape.empty()) {
            FEscape += C;
            if (FEscape.size() == 2 && C != '[') {
                Unknown.push_back(FEscape);
                FEscape.clear();
            } else if (FEscape.size() > 2 && C >= 0x40 && C <= 0x7e) {
                // The size test is needed because '[' itself lies in 0x40 to 0x7e. ESC [ 12 A has
                // five characters, so substr(2, 2) gives "12".
                Sequence(FEscape.substr(2, FEscape.size() - 3), C);
                FEscape.clear();
            }
        } else if (C == '\x1b') {
            FEscape = C;
        } else if (C == '\r') {
            FColumn = 0;
        } else if (C == '\n') {
            LineFeed();
        } else if (static_cast<unsigned char>(C) < 0x20 || C == 0x7f) {
            Unknown.push_back(std::string(1, C));
        } else {
            // A character past the last column goes to the next row's start.
            if (FColumn >= FColumns) {
                ++Wraps;
                FColumn = 0;
                LineFeed();
            }
            FGrid[static_cast<size_t>(FRow)][static_cast<size_t>(FColumn++)] = C;
        }
    }
}

void TTerminalScreen::LineFeed()
{
    if (FRow + 1 < FRows) {
        ++FRow;
        return;
    }
    // FRow stays on the last row; the grid moves up under it instead.
    FScrollback.push_back(TrimmedRight(FGrid.front()));
    FGrid.erase(FGrid.begin());
    FGrid.emplace_back(static_cast<size_t>(FColumns), ' ');
}

void TTerminalScreen::Sequence(const std::string& Parameters, char Final)
{
    // A missing number gives 0, which moves up one row for A and erases from the cursor on for J
    // and K.
    const int N = Parameters.empty() ? 0 : std::atoi(Parameters.c_str());
    if (Final == 'A') {
        const int Up = std::max(N, 1);
        UpsBeyondTop += Up > FRow;
        MostRowsUp = std::max(MostRowsUp, Up);
        FRow = std::max(FRow - Up, 0);
        // After a full row this puts the cursor back on the last cell, so the next character
        // overwrites it instead of wrapping.
        FColumn = std::min(FColumn, FColumns - 1);
    } else if ((Final == 'J' || Final == 'K') && N == 0) {
        // To the end of the screen (J) or of the line (K), from the cursor.
        std::string& Row = FGrid[static_cast<size_t>(FRow)];
        std::fill(Row.begin() + std::min(FColumn, FColumns), Row.end(), ' ');
        if (Final == 'J')
            for (int Below = FRow + 1; Below < FRows; ++Below)
                FGrid[static_cast<size_t>(Below)].assign(static_cast<size_t>(FColumns), ' ');
    } else {
        Unknown.push_back("ESC [" + Parameters + Final);
    }
}

std::vector<std::string> TTerminalScreen::History() const
{
    std::vector<std::string> Lines = FScrollback;
    for (const std::string& Row : FGrid)
        Lines.push_back(TrimmedRight(Row));
    while (!Lines.empty() && Lines.back().empty())
        Lines.pop_back();
    return Lines;
}

}  // namespace flash_test
