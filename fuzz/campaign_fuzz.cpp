// libFuzzer target: a schedule of the fault campaign read from the input
// bytes, run against the upgrade core; a broken promise is a crash that
// prints the promise and the history (replay it with corlith-campaign
// --history).
#include <cstdio>
#include <cstdlib>

#include "OpenFailures.h"
#include "Runner.h"
#include "Schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const campaign::TSchedule Schedule = campaign::FromBytes(Data, Size);
    // The failures still open (FOUND.md) are passed over, as in the short campaign.
    static const campaign::TRunOptions Options{nullptr, campaign::OpenFailures()};
    const campaign::TRunResult Result = campaign::RunSchedule(Schedule, Options);
    if (Result.Promise) {
        std::fprintf(stderr, "promise %d broken: %s\n  history: %s\n", Result.Promise, Result.What.c_str(),
                     campaign::ToText(Schedule).c_str());
        std::abort();
    }
    return 0;
}
