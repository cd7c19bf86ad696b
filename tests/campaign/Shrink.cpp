/*
 * Reduces a failing schedule by running smaller copies of it and keeping each copy that fails with
 * the same key. One loop takes runs of items out, a second then halves the length of the faulty
 * phase. StillFails makes and counts the runs, and both loops check that count before calling it,
 * so MaxRuns is never exceeded.
 */
#include "Shrink.h"

#include <algorithm>

namespace campaign {

TShrinkResult Shrink(const TSchedule& Failing, const TRunResult& Failure, const TRunOptions& Options, int MaxRuns)
{
    TShrinkResult R{Failing, 0};
    const std::string Key = FailureKey(Failure);
    auto StillFails = [&](const TSchedule& Candidate) {
        ++R.Runs;
        const TRunResult Again = RunSchedule(Candidate, Options);
        return Again.Promise != 0 && FailureKey(Again) == Key;
    };
    size_t Chunk = R.Schedule.Items.size() / 2;
    if (Chunk == 0)
        Chunk = 1;
    while (!R.Schedule.Items.empty() && R.Runs < MaxRuns) {
        bool Removed = false;
        for (size_t At = 0; At < R.Schedule.Items.size() && R.Runs < MaxRuns;) {
            TSchedule Candidate = R.Schedule;
            const size_t End = std::min(At + Chunk, Candidate.Items.size());
            Candidate.Items.erase(Candidate.Items.begin() + static_cast<std::ptrdiff_t>(At),
                                  Candidate.Items.begin() + static_cast<std::ptrdiff_t>(End));
            if (StillFails(Candidate)) {
                // At stays put after a removal, because the items behind the gap have moved down
                // to it.
                R.Schedule = std::move(Candidate);
                Removed = true;
            } else {
                At += Chunk;
            }
        }
        if (Chunk == 1 && !Removed)
            break;
        // Chunk halves after each pass, so ten items are tried in fives, twos, then ones; passes
        // of one repeat until nothing goes.
        if (!Removed || Chunk > 1)
            Chunk = Chunk > 1 ? Chunk / 2 : 1;
    }
    // A shorter faulty phase, when the failure does not need all of it.
    for (TNanos End = R.Schedule.FaultsEnd / 2; End > sim::kSecond && R.Runs < MaxRuns; End /= 2) {
        TSchedule Candidate = R.Schedule;
        Candidate.FaultsEnd = End;
        if (!StillFails(Candidate))
            break;
        R.Schedule = std::move(Candidate);
    }
    return R;
}

}  // namespace campaign
