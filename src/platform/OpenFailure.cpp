#include "platform/OpenFailure.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace platform {

namespace {

std::mutex ReportMutex;
TOpenFailureReport Reporter;                     // guarded by ReportMutex
std::map<std::string, std::string> LastToldWhy;  // guarded by ReportMutex

}  // namespace

void SetOpenFailureReport(TOpenFailureReport Report)
{
    std::lock_guard Lock(ReportMutex);
    Reporter = std::move(Report);
}

void ReportOpenFailure(const std::string& ComName, int Code)
{
    const std::string Why = OpenFailureText(ComName, Code);
    std::lock_guard Lock(ReportMutex);
    if (Reporter) {
        Reporter(ComName, Why);
        return;
    }
    // A window that tries again every second says each reason once.
    std::string& Told = LastToldWhy[ComName];
    if (Told == Why)
        return;
    Told = Why;
    std::fprintf(stderr, "corlith: %s cannot be opened: %s\n", ComName.c_str(), Why.c_str());
}

}  // namespace platform
