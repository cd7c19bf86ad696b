// The command line of corlith-flash.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/PortList.h"
#include "vcl/SysUtils.h"

namespace flash {

// A command line that cannot be used; the message says which word and why.
class EUsage : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

// The highest COM number the serial port component can hold.
constexpr int kHighestComNumber = platform::kHighestComNumber;
// Seconds after START at which a port that has not ended is given up.
constexpr int kDefaultTimeoutSeconds = 60;
constexpr int kLongestTimeoutSeconds = 24 * 60 * 60;

struct TFlashOptions {
    std::vector<int> Ports;      // COM numbers, in the order given, each once
    // The ports named by a device path (/dev/ttyUSB0), each with a COM
    // number of its own that no COM name of the command line uses.
    std::vector<std::pair<int, std::string>> DevicePaths;
    int Baud = 4800;             // 4800 or 38400, as the Serial Port dialog offers
    std::string ImageFile;       // empty: the built-in image
    std::string ExpectFirmware;  // the FW ID reply must be it (FirmwareText); empty: any reply
    bool Json = false;
    std::string LogFile;         // empty: no log
    int TimeoutSeconds = kDefaultTimeoutSeconds;
    bool Help = false;
    bool Version = false;
    bool List = false;           // list the ports and what is behind each
    bool Quiet = false;          // no display; the summary's failures only
    bool Verbose = false;        // every status change, and each port's device
    bool Trace = false;          // as Verbose, and every frame on standard error
};

// The name a port was given on the command line: its device path, or COMn.
std::string PortNameOf(const TFlashOptions& Options, int Number);

// Reads the arguments (without the program name). Raises EUsage.
TFlashOptions ParseFlashOptions(const std::vector<std::string>& Args);

// "COM3" (any case) -> 3; raises EUsage for anything else.
int ParseComName(const std::string& Word);
// A word that names a device by its path: it begins with '/'.
bool IsDevicePath(const std::string& Word);

const char* FlashUsage();

}  // namespace flash
