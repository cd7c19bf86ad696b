// The live lines in a Windows console, read back from the console's screen
// buffer: the block stays on its rows through redraws, growing, shrinking,
// records printed above it and a scrolling buffer. The test makes a console
// of its own (AllocConsole, which under Wine needs a display) and points the
// standard error handle at it; the C runtime's streams keep their handles, so
// the test's report is unchanged.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/Console.h"
#include "platform/ProgramText.h"

namespace {

using platform::TLiveLines;
using platform::TStream;

class ConsoleLiveLines : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A console of its own, with a window on the test's display: a
        // process Wine starts without one is attached to a console that
        // has no screen buffer.
        ::FreeConsole();
        ::AllocConsole();
        Console = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    }

    void SetUp() override
    {
        ASSERT_NE(Console, INVALID_HANDLE_VALUE) << "no console: error " << ::GetLastError();
        Saved = ::GetStdHandle(STD_ERROR_HANDLE);
        ::SetStdHandle(STD_ERROR_HANDLE, Console);
        Clear();
    }
    void TearDown() override { ::SetStdHandle(STD_ERROR_HANDLE, Saved); }

    // An empty buffer with the cursor at the given row.
    void Clear(SHORT Row = 0)
    {
        CONSOLE_SCREEN_BUFFER_INFO Info{};
        ASSERT_TRUE(::GetConsoleScreenBufferInfo(Console, &Info));
        DWORD Written = 0;
        ::FillConsoleOutputCharacterA(Console, ' ', static_cast<DWORD>(Info.dwSize.X * Info.dwSize.Y), COORD{0, 0},
                                      &Written);
        ::SetConsoleCursorPosition(Console, COORD{0, Row});
    }

    static COORD Cursor()
    {
        CONSOLE_SCREEN_BUFFER_INFO Info{};
        ::GetConsoleScreenBufferInfo(Console, &Info);
        return Info.dwCursorPosition;
    }
    static int BufferRows()
    {
        CONSOLE_SCREEN_BUFFER_INFO Info{};
        ::GetConsoleScreenBufferInfo(Console, &Info);
        return Info.dwSize.Y;
    }

    // Rows First.. of the buffer, trailing blanks cut.
    static std::vector<std::string> Rows(int First, int Count)
    {
        CONSOLE_SCREEN_BUFFER_INFO Info{};
        ::GetConsoleScreenBufferInfo(Console, &Info);
        std::vector<std::string> Out;
        for (int Row = First; Row < First + Count; ++Row) {
            std::string Text(static_cast<size_t>(Info.dwSize.X), ' ');
            DWORD Read = 0;
            ::ReadConsoleOutputCharacterA(Console, Text.data(), static_cast<DWORD>(Text.size()),
                                          COORD{0, static_cast<SHORT>(Row)}, &Read);
            Text.resize(Read);
            Text.erase(Text.find_last_not_of(' ') + 1);
            Out.push_back(Text);
        }
        return Out;
    }

    static inline HANDLE Console = INVALID_HANDLE_VALUE;
    HANDLE Saved = nullptr;
};

using TLines = std::vector<std::string>;

// Each step draws lines (or prints a record above them); afterwards the rows
// from the first one hold what the step expects, and the cursor is on the
// row below the block.
struct TStep {
    bool Print;
    TLines Lines;      // drawn, or the record printed (one line)
    TLines Expected;   // rows from the block's first row
    int CursorRow;     // rows below the first
};

TEST_F(ConsoleLiveLines, BlockStaysOnItsRowsThroughRedrawsAndRecords)
{
    const std::vector<TStep> Steps = {
        {false, {"COM3  [--------]   0%", "COM4  [--------]   0%"}, {"COM3  [--------]   0%", "COM4  [--------]   0%", ""}, 2},
        // Shorter text leaves nothing of the longer behind.
        {false, {"COM3  [##------]  25%", "COM4  busy"}, {"COM3  [##------]  25%", "COM4  busy", ""}, 2},
        {false, {"COM3  [####----]  50%", "COM4  [#-------]  12%"}, {"COM3  [####----]  50%", "COM4  [#-------]  12%", ""}, 2},
        // A record goes above the block, which is drawn again below it.
        {true, {"COM4: Flash erase OK"}, {"COM4: Flash erase OK", "COM3  [####----]  50%", "COM4  [#-------]  12%", ""}, 3},
        // Three lines, then one: the rows left over are cleared.
        {false, {"a", "b", "c"}, {"COM4: Flash erase OK", "a", "b", "c", ""}, 4},
        {false, {"d"}, {"COM4: Flash erase OK", "d", "", ""}, 2},
    };
    TLiveLines Live(TStream::Error);
    for (size_t I = 0; I < Steps.size(); ++I) {
        const TStep& Step = Steps[I];
        if (Step.Print)
            Live.Print(Step.Lines[0] + "\n");
        else
            Live.Draw(Step.Lines);
        EXPECT_EQ(Rows(0, static_cast<int>(Step.Expected.size())), Step.Expected) << "step " << I;
        EXPECT_EQ(Cursor().X, 0) << "step " << I;
        EXPECT_EQ(Cursor().Y, Step.CursorRow) << "step " << I;
    }
    // Finished, the lines stay and later output goes below them.
    Live.Finish();
    EXPECT_EQ(Rows(1, 1), TLines{"d"});
    EXPECT_EQ(Cursor().Y, 2);
}

// A block that starts on the buffer's last row scrolls the buffer up and
// keeps its lines together at the bottom, through redraws.
TEST_F(ConsoleLiveLines, BlockAtTheBottomScrollsTheBufferAndStaysWhole)
{
    const int Last = BufferRows() - 1;
    Clear(static_cast<SHORT>(Last));
    TLiveLines Live(TStream::Error);
    for (const TLines& Lines : {TLines{"one 1", "two 1", "three 1"}, TLines{"one 2", "two 2", "three 2"}}) {
        Live.Draw(Lines);
        EXPECT_EQ(Cursor().Y, Last);
        EXPECT_EQ(Rows(Last - 3, 4), (TLines{Lines[0], Lines[1], Lines[2], ""}));
    }
}

// A block begun after text without a line end starts on the next row.
TEST_F(ConsoleLiveLines, BlockBeginsOnALineOfItsOwn)
{
    DWORD Written = 0;
    ::WriteConsoleA(Console, "prompt> ", 8, &Written, nullptr);
    TLiveLines Live(TStream::Error);
    Live.Draw({"COM3"});
    EXPECT_EQ(Rows(0, 3), (TLines{"prompt>", "COM3", ""}));
}

TEST_F(ConsoleLiveLines, ConsoleIsLiveAndReportsTheWindowsSize)
{
    EXPECT_TRUE(platform::IsLiveTerminal(TStream::Error));
    const platform::TTerminalSize Size = platform::TerminalSize(TStream::Error);
    CONSOLE_SCREEN_BUFFER_INFO Info{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(Console, &Info));
    EXPECT_EQ(Size.Columns, Info.srWindow.Right - Info.srWindow.Left + 1);
    EXPECT_EQ(Size.Rows, Info.srWindow.Bottom - Info.srWindow.Top + 1);
    EXPECT_GT(Size.Columns, 0);
}

// Text in UTF-8 reaches the console as characters, whatever its code page:
// a message through the C runtime's stream and a record printed above the
// live block.
TEST_F(ConsoleLiveLines, Utf8TextShowsAsCharacters)
{
    std::FILE* Out = ::_wfopen(L"CONOUT$", L"w");
    ASSERT_NE(Out, nullptr);
    ASSERT_TRUE(platform::WriteText(Out, "cannot read the image \xd0\xbf\xd1\x80\xd0\xbe.bin\n"));
    std::fclose(Out);
    {
        TLiveLines Live(TStream::Error);
        Live.Draw({"COM3  50%"});
        Live.Print("{\"image\":\"fw \xe2\x82\xac.bin\"}\n");
    }
    const auto Row = [](SHORT Number) {
        std::wstring Text(80, L' ');
        DWORD Read = 0;
        ::ReadConsoleOutputCharacterW(Console, Text.data(), static_cast<DWORD>(Text.size()), COORD{0, Number},
                                      &Read);
        Text.resize(Read);
        Text.erase(Text.find_last_not_of(L' ') + 1);
        return Text;
    };
    const auto Codes = [](const std::wstring& Text) {
        std::string Out;
        for (const wchar_t C : Text)
            Out += std::to_string(static_cast<unsigned>(C)) + " ";
        return Out;
    };
    EXPECT_TRUE(Row(0) == L"cannot read the image \x043f\x0440\x043e.bin") << Codes(Row(0));
    EXPECT_TRUE(Row(1) == L"{\"image\":\"fw \x20ac.bin\"}") << Codes(Row(1));
    EXPECT_TRUE(Row(2) == L"COM3  50%") << Codes(Row(2));
}

}  // namespace
