// The serial devices present on this machine and the COM numbers the COM port
// register gives them, as corlith-comports shows them: USB adapters by their
// stable /dev/serial/by-id name when they have one, /dev/ttyUSB* and
// /dev/ttyACM* otherwise, and the built-in /dev/ttyS* ports with a UART.
//
// Reads the file system only; opens no device except a ttyS port whose UART
// sysfs cannot report (platform::ListBuiltInPorts). No shared state.
#pragma once

#include <string>
#include <vector>

#include "platform/PortList.h"

namespace comports {

struct TSerialDevice {
    std::string Name;     // the stable name: /dev/serial/by-id/... or the node
    std::string Node;     // the device node, /dev/ttyUSB0
    bool BuiltIn = false; // a /dev/ttyS port
    int ComNumber = 0;    // 0: none
};

// A register entry that names none of the devices listed.
struct TOtherEntry {
    int ComNumber = 0;
    std::string Target;   // the link's target as written, or the entry itself
    bool Present = false; // the target is a character device
    std::string Note;     // a second name of a listed device, or why the
                          // link is stale; empty otherwise
};

struct TSerialDeviceView {
    std::string RegisterFolder;  // empty: there is no register
    std::vector<TSerialDevice> Devices;
    std::vector<TOtherEntry> Others;  // by number
    std::vector<int> Taken;           // every COM number in use, ascending
};

// The register folder of Sources (ComRegisterFolder() when not given).
std::string RegisterFolderOf(const platform::TPortListSources& Sources);

TSerialDeviceView ListSerialDevices(const platform::TPortListSources& Sources = {});

// The view as lines for a person.
std::string FormatDeviceList(const TSerialDeviceView& View);

}  // namespace comports
