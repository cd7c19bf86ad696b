// The live block on Windows, for now without redrawing: the last lines
// drawn are written when the block finishes, Print's text at once.
#include "platform/Console.h"

#include <cstdio>

#include <windows.h>

namespace platform {

TTerminalSize TerminalSize(TStream Stream)
{
    HANDLE Handle = ::GetStdHandle(Stream == TStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO Info;
    if (Handle == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(Handle, &Info))
        return {};
    return {Info.srWindow.Right - Info.srWindow.Left + 1, Info.srWindow.Bottom - Info.srWindow.Top + 1};
}

struct TLiveLines::TSystem {
    std::FILE* File;
    std::vector<std::string> Shown;
};

TLiveLines::TLiveLines(TStream Stream) : FSystem(new TSystem{Stream == TStream::Output ? stdout : stderr, {}}) {}

TLiveLines::~TLiveLines()
{
    Finish();
}

void TLiveLines::Draw(const std::vector<std::string>& Lines)
{
    FSystem->Shown = Lines;
}

void TLiveLines::Print(const std::string& Text)
{
    std::fputs(Text.c_str(), FSystem->File);
    std::fflush(FSystem->File);
}

void TLiveLines::Finish()
{
    for (const std::string& Line : FSystem->Shown)
        std::fprintf(FSystem->File, "%s\n", Line.c_str());
    std::fflush(FSystem->File);
    FSystem->Shown.clear();
}

}  // namespace platform
