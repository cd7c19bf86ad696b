// The three commands of corlith-comports over a register folder: list the
// serial devices, add a device's stable name as COMn, remove COMn. They write
// only the register folder, and nothing but symbolic links named COM<n> and
// their records COM<n>.owner (platform/posix/ComRegister.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/PortList.h"
#include "vcl/SysUtils.h"

namespace comports {

// A refused or failed command; the message says which and why.
class EComPorts : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

// The COM numbers that add gives by itself: the Serial Port dialog can
// choose these only.
constexpr int kFirstComNumber = 1;
constexpr int kLastComNumber = 9;
// The highest number add gives on request and COMn looks up.
constexpr int kLastRegisterNumber = platform::kHighestComNumber;

// n of "COMn", "comn" or "n" (1 to 3 digits), otherwise 0.
int ParseComNumber(const std::string& Text);

// Links Device's stable name as COM<Number>, or as the lowest free number
// when none is given; makes the register folder when it does not exist yet.
// Returns the number. Without a number it gives one of COM1..COM9; on
// request any of COM1..COM256. Raises EComPorts for a device that is not a
// present serial device or that already has a number, a number outside
// COM1..COM256 or taken, and a failed write.
int AddComPort(const std::string& Device, std::optional<int> Number,
               const platform::TPortListSources& Sources = {});

// Removes the register entry COM<Number> (1..256), which must be a symbolic
// link; the link itself goes, never what it points at. Returns its target.
std::string RemoveComPort(int Number, const platform::TPortListSources& Sources = {});

// The command line without the program name; writes to Out and Err and
// returns the exit status (0 done, 1 refused or failed, 2 bad usage).
int RunComPorts(const std::vector<std::string>& Args, std::string& Out, std::string& Err,
                const platform::TPortListSources& Sources = {});

}  // namespace comports
