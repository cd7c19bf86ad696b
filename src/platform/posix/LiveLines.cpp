// Live lines on a terminal that takes ANSI cursor movement: back up over the
// block, then every line anew, in one write.
#include "platform/Console.h"

#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

struct TLiveLines::TSystem {
    std::FILE* Stream = nullptr;
    std::vector<std::string> Lines;  // the lines on screen
};

TTerminalSize TerminalSize(TStream Stream)
{
    winsize Size{};
    if (::ioctl(Stream == TStream::Output ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &Size) != 0)
        return {};
    return {Size.ws_col, Size.ws_row};
}

TLiveLines::TLiveLines(TStream Stream) : FSystem(std::make_unique<TSystem>())
{
    FSystem->Stream = Stream == TStream::Output ? stdout : stderr;
}

TLiveLines::~TLiveLines()
{
    Finish();
}

void TLiveLines::Draw(const std::vector<std::string>& Lines)
{
    std::string Out;
    if (!FSystem->Lines.empty())
        Out += "\x1b[" + std::to_string(FSystem->Lines.size()) + "A";
    for (const std::string& Line : Lines)
        Out += "\r\x1b[2K" + Line + "\n";
    // Fewer lines than before: the rows left over are cleared.
    if (Lines.size() < FSystem->Lines.size()) {
        const size_t Extra = FSystem->Lines.size() - Lines.size();
        for (size_t I = 0; I < Extra; ++I)
            Out += "\r\x1b[2K\n";
        Out += "\x1b[" + std::to_string(Extra) + "A";
    }
    std::fputs(Out.c_str(), FSystem->Stream);
    std::fflush(FSystem->Stream);
    FSystem->Lines = Lines;
}

void TLiveLines::Print(const std::string& Text)
{
    std::string Out;
    if (!FSystem->Lines.empty())
        Out += "\x1b[" + std::to_string(FSystem->Lines.size()) + "A\r\x1b[J";
    Out += Text;
    for (const std::string& Line : FSystem->Lines)
        Out += Line + "\n";
    std::fputs(Out.c_str(), FSystem->Stream);
    std::fflush(FSystem->Stream);
}

void TLiveLines::Finish()
{
    FSystem->Lines.clear();
}

}  // namespace platform
