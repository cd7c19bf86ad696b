// Histories the campaign once found breaking a promise, shrunk and mended
// since, and the seeds of issues triaged by hand. Each must keep every
// promise and reach what it was written to reach, so that a history that
// drifts out of reach (a change in the core, the model or the schedule's
// reading) fails instead of passing for nothing. The regular tests and the
// short campaign of CI run them all.
#pragma once

#include <string>
#include <vector>

#include "Runner.h"

namespace campaign {

struct TKeptHistory {
    const char* Name;
    const char* History;
    // What the run must reach: a stage entered ("EraseDue"), at least n
    // times ("EraseSent#2"), or a reason an upgrade stopped with
    // ("stop:No answer from the device").
    const char* Reach;
};

const std::vector<TKeptHistory>& KeptHistories();

// Empty when Result reached Reach; else what it missed, in words.
std::string MissedReach(const TRunResult& Result, const std::string& Reach);

// Runs one kept history: empty when it kept every promise and reached what
// it names; else what went wrong, in words.
std::string RunKept(const TKeptHistory& Kept, const TRunOptions& Options = {});

}  // namespace campaign
