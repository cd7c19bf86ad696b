// Shrinking a failing schedule: the shortest list of its items found that
// still fails the same way (items taken out in halves, then quarters, down
// to one at a time, for as long as any can go; then a shorter faulty phase).
#pragma once

#include <string>

#include "Runner.h"
#include "Schedule.h"

namespace campaign {

struct TShrinkResult {
    TSchedule Schedule;
    int Runs = 0;  // schedules run while shrinking
};

// Failing failed as Failure; the result fails with the same key. At most
// MaxRuns runs.
TShrinkResult Shrink(const TSchedule& Failing, const TRunResult& Failure, const TRunOptions& Options = {},
                     int MaxRuns = 4000);

}  // namespace campaign
