// A readable trace of the simulator's traffic: one line per frame or event,
// with the time since start, the direction, the bytes in hex and their
// meaning. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace sim {

class TTrace {
public:
    // Target "-" writes to stderr, an empty target nowhere; raises ESim when
    // the file cannot be opened.
    explicit TTrace(const std::string& Target);
    ~TTrace();
    TTrace(const TTrace&) = delete;
    TTrace& operator=(const TTrace&) = delete;

    bool Enabled() const { return FFile != nullptr; }
    // Direction: "in" (tool to device), "out" (device to tool) or "--" (an event).
    void Frame(const char* Direction, const uint8_t* Data, size_t Count, const std::string& Meaning);
    void Event(const std::string& Text);

private:
    std::mutex FMutex;
    std::FILE* FFile = nullptr;  // guarded by FMutex for writes
    bool FOwned = false;
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

}  // namespace sim
