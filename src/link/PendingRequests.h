// The data-mode requests written whose answer has not come yet, oldest
// first. The boot loader answers each request once and in order, and a
// response names no request: so a response answers the oldest request still
// pending, and only when its first byte arrived after that request was
// written.
//
// Threads: the main thread alone (the senders and the response handler).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace devlink {

struct TPendingRequest {
    uint8_t Type = 0;
    // Bytes received from the port (read or waiting in its queue) when the
    // request was written: an answer starts at this stream position or later.
    int64_t Mark = 0;
    // Sent by a transfer that F8 or START has left behind since: its answer
    // still comes off the list in order, and moves nothing.
    bool Abandoned = false;
};

class TPendingRequests {
public:
    // Room for the Polls of a boot loader that stays silent for a long time;
    // when full, the oldest is dropped: an answer that late counts as lost.
    static constexpr int kCapacity = 16;

    void Push(const TPendingRequest& Request);
    // The request that a response whose first byte arrived at stream
    // position FrameStart answers, taken off the list: the oldest pending
    // one, and only if the response began at or after its mark. A response
    // that began before it (a copy of an earlier answer read with it, a
    // stray frame) answers none, and the list stays as it is.
    std::optional<TPendingRequest> Match(int64_t FrameStart);
    // The oldest pending request; only while Size() > 0.
    const TPendingRequest& Front() const { return FItems[FHead]; }
    void Pop();
    void Clear() { FHead = FCount = 0; }
    int Size() const { return FCount; }
    void AbandonAll();

private:
    std::array<TPendingRequest, kCapacity> FItems{};
    int FHead = 0;
    int FCount = 0;
};

}  // namespace devlink
