// The serial ports of this machine as COM names.
//
// POSIX: the links COM1..COM256 of the COM port register whose device is
// present, plus the /dev/ttyS<k> ports with a UART behind them (the kernel
// reports a type other than unknown), each as COM<k+1> unless the register
// has an entry for that number, which wins. Reads the file system only;
// never opens a port except to ask a ttyS port its UART type when sysfs
// cannot tell.
//
// Windows: the values of the registry key HARDWARE\DEVICEMAP\SERIALCOMM
// under HKEY_LOCAL_MACHINE, read only: each value's data is the port's name,
// its name the device.
//
// Thread-safe (no shared state).
#pragma once

#include <string>
#include <vector>

namespace platform {

// Where the list is read from; the defaults are the live system. Tests point
// them at folders (POSIX) or a registry key under HKEY_CURRENT_USER
// (Windows) of their own.
#if defined(_WIN32)
enum class TRegistryRoot { LocalMachine, CurrentUser };

struct TPortListSources {
    TRegistryRoot Root = TRegistryRoot::LocalMachine;
    std::string Key = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
};
#else
struct TPortListSources {
    std::string RegisterFolder;             // empty: ComRegisterFolder()
    std::string SysClassTty = "/sys/class/tty";
    std::string DevFolder = "/dev";
    std::string ConsoleActive = "/sys/class/tty/console/active";  // the kernel console's ttys
};

// Why /dev/ttyS<Index> cannot stand for COM<Index+1>, in words ("is the
// kernel console", "has no UART behind it"); empty when it can: the kernel
// knows a UART behind it and it is not the kernel console.
std::string BuiltInPortRefusal(int Index, const TPortListSources& Sources = {});

// Why the device Path leads to (through any links) must never be opened as a
// serial port, in words: it is the kernel console (/dev/console, or a tty
// that ConsoleActive names), a virtual console (/dev/tty0 .. /dev/tty63) or
// /dev/tty, this program's own terminal. Empty when it is none of them or
// cannot be looked at (the open then says why). Looks at the node only,
// never opens it. An open of a port asks the same of the very node it is
// about to open (resolved once, then opened through its descriptor).
std::string ConsoleRefusal(const std::string& Path, const TPortListSources& Sources = {});

// The sources of the consoles that every open of a port asks about: the
// live system, unless a test has set a sysfs and dev tree of its own. Any
// thread; set before the ports are opened.
TPortListSources ConsoleSources();
void SetConsoleSources(const TPortListSources& Sources);
#endif

struct TComPortEntry {
    int Number = 0;        // n of "COMn", 1..256; 0 for another name (Windows)
    std::string Name;      // "COM" + n, not widened; on Windows as registered
    std::string Device;    // the link's target, or /dev/ttyS<n-1>; on Windows
                           // the registry value's name (\Device\Serial0)
    std::string Note;      // POSIX: why the entry is not what it seems, in
                           // words ("same device as COM5", a stale link's
                           // reason); empty when it is
};

// POSIX: sorted by number, one entry per number; a folder that cannot be
// read adds nothing. Windows: in the registry's order, up to the first value
// that cannot be read; a key that cannot be opened gives none. No error.
std::vector<TComPortEntry> ListComPorts(const TPortListSources& Sources = {});

// The /dev/ttyS<k> ports with a UART behind them as COM<k+1>, whatever the
// register says. Sorted by number.
std::vector<TComPortEntry> ListBuiltInPorts(const TPortListSources& Sources = {});

// The highest COM number: the serial component's port is one byte, COM1
// being 0.
constexpr int kHighestComNumber = 256;

// n for a register entry name "COM<n>" with 1 <= n <= kHighestComNumber
// written without a leading zero (the only names that COM<n> looks up),
// otherwise 0.
int ComNumberOfRegisterName(const std::string& Name);

}  // namespace platform
