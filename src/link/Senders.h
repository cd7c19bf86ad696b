// The request senders: each builds its frame in TxFrame and writes it with
// the port's Write, waiting for completion, under TLink::Lock so that two
// threads never interleave in TxFrame or on the port.
//
// Errors: a failed write raises the port's EComPort (a fixed text and the
// system's error number) to the caller; what was set before the write stays.
// A link without a port raises vcl::Exception.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "link/Link.h"

namespace devlink {

using namespace std::chrono_literals;

// Longest time SendCommand waits for the de-framer to finish a frame before
// it writes: a 45-byte reply takes about 94 ms at 4800 baud.
constexpr auto kDeframerIdleWait = 500ms;
// Pause between two looks at RxState during that wait.
constexpr auto kDeframerIdlePoll = 2ms;

// Sends the command frame for Code, then sets LastCommand. Off the main
// thread it first waits, without the lock and at most kDeframerIdleWait, for
// RxState to be RxIdle; when the bound runs out the command is sent anyway
// and the de-framer is left as it is. On the main thread, which alone
// advances the de-framer, it does not wait. AfterWrite, when given, runs
// under the lock right after a successful write, so that what it does to the
// link state cannot meet the answer to the command. Any thread.
void SendCommand(TLink& Link, uint8_t Code, const std::function<void()>& AfterWrite = {});

// SendCommand for a command that another thread may make needless meanwhile:
// Due is asked under the lock, after the wait and right before the write, and
// the command goes out only while it holds. Returns whether it went out.
bool SendCommandIfDue(TLink& Link, uint8_t Code, const std::function<bool()>& Due,
                      const std::function<void()>& AfterWrite = {});

// Sends the short request for Type. What the request means to the upgrade
// (LastRequestType, the pending list, the status panels) is the upgrade
// core's. Main thread.
void SendRequest(TLink& Link, uint8_t Type);

// Sends the Program block of the working image that starts at Pos: 1,024
// bytes (fewer at the image's end) for device address AddressOffset + Pos.
// Raises vcl::Exception when Pos lies outside the image. Main thread.
void SendBlock(TLink& Link, int32_t Pos);

}  // namespace devlink
