// Bounded waits for tests: a failure never hangs CTest.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

using namespace std::chrono_literals;

// Bound of every wait in a test, so that a failure never hangs CTest.
constexpr auto kTestDeadline = std::chrono::seconds(5);

// Polls Done until it holds or the deadline passes; Step runs each round
// (the main thread's queued calls, for instance).
inline bool WaitUntil(const std::function<bool()>& Done, const std::function<void()>& Step = {},
                      std::chrono::milliseconds Deadline = std::chrono::duration_cast<std::chrono::milliseconds>(kTestDeadline))
{
    const auto End = std::chrono::steady_clock::now() + Deadline;
    for (;;) {
        if (Step)
            Step();
        if (Done())
            return true;
        if (std::chrono::steady_clock::now() >= End)
            return false;
        std::this_thread::sleep_for(1ms);
    }
}

}  // namespace testing_support
