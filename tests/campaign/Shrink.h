// Shrinking a failing schedule: the shortest list of its items found that
// still breaks the same promise (items taken out in halves, then quarters,
// down to one at a time, for as long as any can go).
#pragma once

#include "Schedule.h"

namespace campaign {

struct TShrinkResult {
    TSchedule Schedule;
    int Runs = 0;  // schedules run while shrinking
};

// Failing breaks Promise; the result breaks it too. At most MaxRuns runs.
TShrinkResult Shrink(const TSchedule& Failing, int Promise, int MaxRuns = 4000);

}  // namespace campaign
