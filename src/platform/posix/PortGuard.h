// What every open of a port checks on the very node it is about to open
// (resolved once, looked at through a descriptor, then opened through that
// descriptor): never a console, never a terminal in use, never a port that
// another program holds or has locked. Private to src/platform.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/PortList.h"

namespace platform {

// Why the character device Device must not be opened because it is a
// console (/dev/console, /dev/tty, a virtual console, a tty the kernel
// console writes to), in words that begin with Named; empty otherwise.
std::string ConsoleRefusalOf(const std::string& Named, dev_t Device, const TPortListSources& Sources);

// Why the terminal Device is in use, in words that begin with Named: it is
// this program's own controlling terminal, or the controlling terminal of a
// session (a login shell, a getty), told by its leader's name and pid.
// Empty when it is neither.
std::string TerminalInUse(const std::string& Named, dev_t Device);

// Another process that holds a device open or has locked it.
struct THolder {
    int Pid = 0;
    std::string Program;  // its command name; "" when unknown
};

// True when the character device Device is a terminal (a tty driver's
// device: a serial port, a pty's slave, a console); the holders and locks
// of other devices (/dev/null) are none of a port's business.
bool IsTerminalDevice(dev_t Device);

// The command name of process Pid (/proc/<pid>/comm); "" when it cannot
// be read.
std::string ProgramOf(int Pid);

// The processes other than this one that hold the character device Device
// open; only those this user may look at (root sees all).
std::vector<THolder> DeviceHolders(dev_t Device);

// The folder of the UUCP lock files: $CORLITH_LOCK_DIR, else /var/lock.
std::string LockFolder();

// The live process that a UUCP lock file names for the device Node (a path
// under /dev) with the device number Device: LCK..ttyUSB0 (also
// LCK..pts_3 for /dev/pts/3) and LCK.<major>.<minor>, holding a pid in
// ASCII or as a binary int. A lock whose pid has gone (stale) or is this
// process does not count. Holder.Pid is 0 when there is none; LockFile is
// then left alone.
THolder UucpLockHolder(const std::string& Node, dev_t Device, std::string& LockFile);

// Everything above in order, for the node Node (its real path) with the
// device number Device, named Named in the words. Code is EPERM for a
// console or a terminal in use, EBUSY for a holder or a lock; empty words
// and Code 0 when the node may be opened.
std::string NodeRefusal(const std::string& Named, const std::string& Node, dev_t Device,
                        const TPortListSources& Sources, int& Code);

// The words of the last refusal of an open of ComName, kept for
// OpenFailureText; empty when its last open was not refused so.
void NoteRefusal(const std::string& ComName, const std::string& Why);
std::string LastRefusal(const std::string& ComName);

}  // namespace platform
