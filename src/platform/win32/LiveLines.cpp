// Live lines in a Windows console through the console's own calls: the block
// sits on the rows just above the cursor, and each Draw writes its lines over
// those rows in one call (WriteConsoleOutputCharacter, which neither moves the
// cursor nor wraps). Every console takes these calls, also one that does not
// interpret escape sequences (before Windows 10, Wine). When the stream is not
// a console, Draw writes the lines as plain lines.
#include "platform/Console.h"

#include <algorithm>
#include <cstdio>

#include <windows.h>

#include "WideText.h"

namespace platform {

struct TLiveLines::TSystem {
    HANDLE Handle = INVALID_HANDLE_VALUE;
    std::FILE* CStream = nullptr;  // the C runtime's stream on the same handle
    bool Console = false;
    int Shown = 0;                   // rows of the block on screen, ending just above the cursor
    std::vector<std::string> Lines;  // the last drawn

    bool Info(CONSOLE_SCREEN_BUFFER_INFO& Out) const { return ::GetConsoleScreenBufferInfo(Handle, &Out); }
    // Text in UTF-8 (a record's file names), as characters.
    void Write(const std::string& Text) const
    {
        const std::wstring Wide = WideFromUtf8(Text);
        DWORD Written = 0;
        ::WriteConsoleW(Handle, Wide.data(), static_cast<DWORD>(Wide.size()), &Written, nullptr);
    }
    void DrawOnConsole(const std::vector<std::string>& NewLines);
    void ClearBlock();
};

// Rows below the cursor are made by writing line ends (the console scrolls
// when the cursor is on its last row), then the block's rows are written over
// in place, each line padded to the width so that nothing of the last draw
// is left behind.
void TLiveLines::TSystem::DrawOnConsole(const std::vector<std::string>& NewLines)
{
    CONSOLE_SCREEN_BUFFER_INFO Before{};
    if (!Info(Before))
        return;
    const int Need = static_cast<int>(NewLines.size());
    std::string Ends;
    // A block starts on a line of its own.
    if (Shown == 0 && Before.dwCursorPosition.X != 0)
        Ends += '\n';
    if (Need > Shown)
        Ends.append(static_cast<size_t>(Need - Shown), '\n');
    if (!Ends.empty())
        Write(Ends);
    CONSOLE_SCREEN_BUFFER_INFO Now{};
    if (!Info(Now))
        return;
    const int Rows = std::max(Shown, Need);
    const int Width = Now.dwSize.X;
    const SHORT Top = static_cast<SHORT>(std::max(0, Now.dwCursorPosition.Y - Rows));
    std::string Text;
    Text.reserve(static_cast<size_t>(Rows * Width));
    for (int Row = 0; Row < Rows; ++Row) {
        std::string Line = Row < Need ? NewLines[static_cast<size_t>(Row)] : std::string();
        Line.resize(static_cast<size_t>(Width), ' ');
        Text += Line;
    }
    DWORD Written = 0;
    ::WriteConsoleOutputCharacterA(Handle, Text.data(), static_cast<DWORD>(Text.size()), COORD{0, Top}, &Written);
    // Fewer lines than before: the cursor goes up to just below the new block.
    if (Need < Shown)
        ::SetConsoleCursorPosition(Handle, COORD{0, static_cast<SHORT>(Top + Need)});
    Shown = Need;
}

// Blanks the block's rows and puts the cursor on its first row.
void TLiveLines::TSystem::ClearBlock()
{
    CONSOLE_SCREEN_BUFFER_INFO Now{};
    if (Shown == 0 || !Info(Now))
        return;
    const SHORT Top = static_cast<SHORT>(std::max(0, Now.dwCursorPosition.Y - Shown));
    DWORD Written = 0;
    ::FillConsoleOutputCharacterA(Handle, ' ', static_cast<DWORD>(Shown * Now.dwSize.X), COORD{0, Top}, &Written);
    ::SetConsoleCursorPosition(Handle, COORD{0, Top});
    Shown = 0;
}

TLiveLines::TLiveLines(TStream Stream) : FSystem(std::make_unique<TSystem>())
{
    FSystem->Handle = ::GetStdHandle(Stream == TStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    FSystem->CStream = Stream == TStream::Output ? stdout : stderr;
    CONSOLE_SCREEN_BUFFER_INFO Info{};
    FSystem->Console = FSystem->Handle != INVALID_HANDLE_VALUE && FSystem->Info(Info);
}

TLiveLines::~TLiveLines()
{
    Finish();
}

void TLiveLines::Draw(const std::vector<std::string>& Lines)
{
    TSystem& S = *FSystem;
    // What the program wrote through the C runtime comes first.
    std::fflush(S.CStream);
    S.Lines = Lines;
    if (S.Console) {
        S.DrawOnConsole(Lines);
        return;
    }
    std::string Text;
    for (const std::string& Line : Lines)
        Text += Line + '\n';
    std::fputs(Text.c_str(), S.CStream);
    std::fflush(S.CStream);
}

void TLiveLines::Print(const std::string& Text)
{
    TSystem& S = *FSystem;
    std::fflush(S.CStream);
    if (!S.Console) {
        std::fputs(Text.c_str(), S.CStream);
        std::fflush(S.CStream);
        return;
    }
    S.ClearBlock();
    S.Write(Text);
    S.DrawOnConsole(S.Lines);
}

void TLiveLines::Finish()
{
    // The cursor is already below the block: the lines stay as they are.
    FSystem->Shown = 0;
    FSystem->Lines.clear();
}

}  // namespace platform
