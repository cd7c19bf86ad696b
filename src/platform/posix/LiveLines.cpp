#include "platform/Console.h"

#include <cerrno>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

int FdOf(TStream Stream)
{
    return Stream == TStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

TTerminalSize TerminalSize(TStream Stream)
{
    winsize Size{};
    if (!::isatty(FdOf(Stream)) || ::ioctl(FdOf(Stream), TIOCGWINSZ, &Size) != 0)
        return {};
    return {Size.ws_col, Size.ws_row};
}

struct TLiveLines::TSystem {
    TStream Stream;
    int Fd;
    std::vector<std::string> Shown;  // the block on screen; the cursor ends its last line
    bool Broken = false;             // a write failed: the terminal has gone, nothing more is written

    // Writes all of Text, or nothing more once a write fails (a hung-up
    // terminal, a closed pipe): the display never stops the program.
    void Write(const std::string& Text)
    {
        // What the program wrote through stdio comes first.
        std::fflush(Stream == TStream::Output ? stdout : stderr);
        size_t Done = 0;
        while (!Broken && Done < Text.size()) {
            const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
            if (N > 0)
                Done += static_cast<size_t>(N);
            else if (N < 0 && errno == EINTR)
                continue;
            else
                Broken = true;
        }
    }

    // The rows the shown block takes at the terminal's present width (a
    // narrowed terminal may have wrapped its lines).
    size_t ShownRows() const
    {
        const int Columns = TerminalSize(Stream).Columns;
        size_t Rows = 0;
        for (const std::string& Line : Shown)
            Rows += Columns > 0 && !Line.empty() ? (Line.size() + Columns - 1) / Columns : 1;
        return Rows;
    }

    // To the start of the block's first row, and the block erased.
    std::string EraseShown() const
    {
        if (Shown.empty())
            return {};
        const size_t Rows = ShownRows();
        std::string Out = "\r";
        if (Rows > 1)
            Out += "\x1b[" + std::to_string(Rows - 1) + "A";
        return Out + "\x1b[J";
    }

    static std::string Joined(const std::vector<std::string>& Lines)
    {
        std::string Out;
        for (size_t I = 0; I < Lines.size(); ++I)
            Out += (I ? "\n" : "") + Lines[I];
        return Out;
    }
};

TLiveLines::TLiveLines(TStream Stream) : FSystem(new TSystem{Stream, FdOf(Stream), {}, false}) {}

TLiveLines::~TLiveLines()
{
    Finish();
}

void TLiveLines::Draw(const std::vector<std::string>& Lines)
{
    if (Lines == FSystem->Shown)
        return;
    // One write: the terminal never shows a half-drawn block.
    FSystem->Write(FSystem->EraseShown() + TSystem::Joined(Lines));
    FSystem->Shown = Lines;
}

void TLiveLines::Print(const std::string& Text)
{
    if (FSystem->Shown.empty()) {
        FSystem->Write(Text);
        return;
    }
    FSystem->Write(FSystem->EraseShown() + Text + TSystem::Joined(FSystem->Shown));
}

void TLiveLines::Finish()
{
    if (!FSystem->Shown.empty())
        FSystem->Write("\n");
    FSystem->Shown.clear();
}

}  // namespace platform
