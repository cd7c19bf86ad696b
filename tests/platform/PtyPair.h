// Test helpers: a pty pair whose master side plays the device, and a COM
// port register of the test's own (CORLITH_COMPORTS).
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ComRegisterFolder.h"
#include "support/Wait.h"

namespace testing_support {

using namespace std::chrono_literals;

class TPtyPair {
public:
    TPtyPair()
    {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (Master >= 0 && ::grantpt(Master) == 0 && ::unlockpt(Master) == 0)
            SlavePath = ::ptsname(Master);
    }
    ~TPtyPair() { CloseMaster(); }
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    void CloseMaster()
    {
        if (Master >= 0)
            ::close(Master);
        Master = -1;
    }
    // Sends bytes to the port.
    void Send(const std::string& Bytes) const
    {
        ASSERT_EQ(::write(Master, Bytes.data(), Bytes.size()), ssize_t(Bytes.size()));
    }
    // Reads what the port has sent, until Count bytes or the deadline.
    std::string Receive(size_t Count) const
    {
        std::string Got;
        const auto End = std::chrono::steady_clock::now() + kTestDeadline;
        while (Got.size() < Count && std::chrono::steady_clock::now() < End) {
            char Buf[4096];
            const ssize_t N = ::read(Master, Buf, std::min(sizeof Buf, Count - Got.size()));
            if (N > 0)
                Got.append(Buf, size_t(N));
            else
                std::this_thread::sleep_for(1ms);
        }
        return Got;
    }

    int Master = -1;
    std::string SlavePath;
};

}  // namespace testing_support
