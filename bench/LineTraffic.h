// The bytes of one whole upgrade on the line, built with the device's own
// wire builders (the device's side) and the tool's frame builders (the
// tool's side) over the built-in image: what a line recorder would capture.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

using TBytes = std::vector<uint8_t>;

// Command mode as the tool receives it on an echoing line: each command the
// tool sends comes back ahead of its reply, with the replies of one upgrade
// ("READY TO UPGRADE", "GOING OFFLINE") and the two status replies.
TBytes CommandModeTraffic();

// Data mode, device to tool: the responses of one upgrade (Poll, Erase
// Flash, 40 Program blocks, Start Application), one frame each.
std::vector<TBytes> ResponseTraffic();

// Data mode, tool to device: the requests of one upgrade (Poll, Erase
// Flash, the 40 Program blocks, Start Application).
TBytes RequestTraffic();

// Bytes of each direction of the transfer phase, from the Erase Flash
// response to the Start Application response: what the line must carry.
struct TTransferBytes {
    int64_t ToDevice = 0;    // the 40 Program blocks and Start Application
    int64_t FromDevice = 0;  // 40 Program responses and the Start Application response
};
TTransferBytes TransferPhaseBytes();

// Bytes of the rest of an upgrade: command mode (boot command and its reply,
// upgrade command and its reply) and the Poll and Erase exchanges.
struct TSetupBytes {
    int64_t BootExchange = 0;     // boot command + "READY TO UPGRADE", at 4800 baud
    int64_t UpgradeExchange = 0;  // upgrade command + "GOING OFFLINE", at 4800 baud
    int64_t PollAndErase = 0;     // Poll, its response, Erase Flash, its response, at 38400 baud
};
TSetupBytes SetupBytes();

}  // namespace bench
