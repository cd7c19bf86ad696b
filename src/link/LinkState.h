// The device link's share of the upgrade state: the mode, what was sent
// last, the image position and the link buffers with the de-framer's state.
//
// Threads: the upgrade core and the senders write these on the main thread,
// which feeds the core. The link buffers below are guarded by TLink::Lock,
// which every port operation takes, so that a sender on another thread (the
// link's tests, a front end) never meets them half written; the atomics are
// the values read without the lock (SendCommand's wait for RxIdle reads
// RxState). The other plain members are the main thread's alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "link/PendingRequests.h"

namespace devlink {

constexpr int32_t TxFrameSize = 2100;
constexpr int32_t RxBufferSize = 2100;
constexpr int32_t RxFrameSize = 45;

struct TLinkState {
    // 0 command mode (4800 baud), 1 data mode (38400 baud).
    std::atomic<uint8_t> ProgrammerStatus{0};
    // Type of the last data-mode request written (set before the write).
    std::atomic<uint8_t> LastRequestType{0};
    // Code of the last command frame written; 255 means none outstanding.
    std::atomic<uint8_t> LastCommand{0};

    // Data-mode requests written whose answer has not come yet: the upgrade
    // core adds each as it asks for the write and takes them off in order as
    // responses come. Main thread only.
    TPendingRequests Pending;

    // Transfer of the image (main thread only).
    int32_t ImagePos = 0;
    bool ImageSent = false;

    // Link buffers, guarded by TLink::Lock.
    uint8_t TxFrame[TxFrameSize] = {};
    uint8_t RxBuffer[RxBufferSize] = {};
    int32_t RxCount = 0;
    int32_t RxScanPos = 0;
    std::atomic<int32_t> RxState{0};   // written under the lock, read by SendCommand's wait
    // Bytes ever read into RxBuffer: RxBuffer[0 .. RxCount-1] are the last
    // RxCount of them, so a byte's place in the received stream is known.
    int64_t RxTotal = 0;
    // Stream position of the DLE that began the response in RxFrame.
    int64_t RxFrameStart = 0;
    uint8_t RxFrame[RxFrameSize] = {};
    int32_t RxFrameLen = 0;
    int32_t RxDeclaredLen = 0;
    bool RxFrameReady = false;
    // The response being cut has outgrown RxFrame; it is dropped at its end.
    bool RxOverflow = false;
    // The mode the de-framer ran in on its last call; a change returns the
    // machine to RxIdle.
    uint8_t RxMode = 0;
};

}  // namespace devlink
