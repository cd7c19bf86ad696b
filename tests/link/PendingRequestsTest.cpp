// The answer-matching rule: a response answers the oldest pending request,
// and only when its first byte arrived at or after that request's mark.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "link/PendingRequests.h"

namespace devlink {
namespace {

TEST(PendingRequests, AResponseAnswersTheOldestRequestThatItFollows)
{
    struct TCase {
        const char* Name;
        std::vector<int64_t> Marks;  // requests written, oldest first
        int64_t FrameStart;
        std::optional<int64_t> Answered;  // the mark of the request it answers
        int Left;
    };
    const TCase Cases[] = {
        {"nothing pending", {}, 10, std::nullopt, 0},
        {"began before the request: a copy read with it", {100}, 99, std::nullopt, 1},
        {"began at the mark", {100}, 100, 100, 0},
        {"began after the mark", {100}, 140, 100, 0},
        {"the oldest, not the newest", {100, 200}, 250, 100, 1},
        {"before the oldest answers none", {100, 200}, 50, std::nullopt, 2},
    };
    for (const TCase& C : Cases) {
        TPendingRequests P;
        for (const int64_t Mark : C.Marks)
            P.Push({1, Mark, false});
        const std::optional<TPendingRequest> Got = P.Match(C.FrameStart);
        ASSERT_EQ(Got.has_value(), C.Answered.has_value()) << C.Name;
        if (Got)
            EXPECT_EQ(Got->Mark, *C.Answered) << C.Name;
        EXPECT_EQ(P.Size(), C.Left) << C.Name;
    }
}

TEST(PendingRequests, AFullListDropsItsOldestAndAbandonedOnesStillComeOffInOrder)
{
    TPendingRequests P;
    for (int I = 0; I <= TPendingRequests::kCapacity; ++I)
        P.Push({1, I, false});
    EXPECT_EQ(P.Size(), TPendingRequests::kCapacity);
    EXPECT_EQ(P.Front().Mark, 1) << "the oldest dropped as lost";
    P.AbandonAll();
    P.Push({2, 100, false});  // full again: mark 1 goes
    const std::optional<TPendingRequest> First = P.Match(1000);
    ASSERT_TRUE(First);
    EXPECT_TRUE(First->Abandoned);
    EXPECT_EQ(First->Mark, 2);
}

}  // namespace
}  // namespace devlink
