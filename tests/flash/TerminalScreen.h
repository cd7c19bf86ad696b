// A terminal's screen as the program's output leaves it: a Columns x Rows
// grid and the lines scrolled off its top. It interprets what corlith-flash's
// live display writes (printable text, CR, LF, cursor up "ESC [ n A", erase
// "ESC [ J" and "ESC [ K") and counts everything that would break a redraw
// in place on a real terminal.
#pragma once

#include <string>
#include <vector>

namespace flash_test {

class TTerminalScreen {
public:
    TTerminalScreen(int Columns, int Rows);

    void Write(const std::string& Bytes);

    // Every line, the scrollback's then the screen's, trailing blanks cut;
    // the blank rows at the screen's end left out.
    std::vector<std::string> History() const;

    // Characters written past the last column (the terminal wrapped them).
    int Wraps = 0;
    // Cursor-up moves that asked for more rows than there were above the
    // cursor: the block redrawn was taller than the screen.
    int UpsBeyondTop = 0;
    // The most rows a redraw went up: the live block's height less one.
    int MostRowsUp = 0;
    // Control bytes and escape sequences the display is not expected to write.
    std::vector<std::string> Unknown;

private:
    void LineFeed();
    void Sequence(const std::string& Parameters, char Final);

    const int FColumns, FRows;
    std::vector<std::string> FGrid;  // FRows rows of FColumns cells
    std::vector<std::string> FScrollback;
    int FRow = 0, FColumn = 0;
    std::string FEscape;  // an escape sequence begun and not yet ended
};

}  // namespace flash_test
