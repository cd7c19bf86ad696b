/*
 * Writes one line per frame or event to a file, to stderr or, with an empty target, nowhere. Event
 * goes through Frame, so both share one format and one lock.
 */
#include "SimTrace.h"

#include <cerrno>
#include <cstring>

#include "SimOptions.h"
#include "SimWire.h"

namespace sim {

TTrace::TTrace(const std::string& Target)
{
    if (Target.empty())
        return;
    if (Target == "-") {
        FFile = stderr;
        return;
    }
    FFile = std::fopen(Target.c_str(), "we");  // close-on-exec
    if (!FFile)
        throw ESim("cannot open the trace file " + Target + ": " + std::strerror(errno));
    FOwned = true;
}

TTrace::~TTrace()
{
    // stderr is only borrowed and must stay open for the rest of the process.
    if (FOwned)
        std::fclose(FFile);
}

void TTrace::Frame(const char* Direction, const uint8_t* Data, size_t Count, const std::string& Meaning)
{
    if (!FFile)
        return;
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    const std::string Hex = HexBytes(Data, Count);
    std::lock_guard Lock(FMutex);
    if (Count)
        std::fprintf(FFile, "%11.6f %-3s %s  [%s]\n", Seconds, Direction, Meaning.c_str(), Hex.c_str());
    else
        std::fprintf(FFile, "%11.6f %-3s %s\n", Seconds, Direction, Meaning.c_str());
    // Flushed line by line, so the trace can be followed live and survives an abrupt end.
    std::fflush(FFile);
}

void TTrace::Event(const std::string& Text)
{
    Frame("--", nullptr, 0, Text);
}

}  // namespace sim
