#include "PortGuard.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// What /proc/<pid>/stat tells of a process's terminal: its session and the
// device number of its controlling terminal (0: none).
struct TProcessTerminal {
    int Pid = 0;
    int Session = 0;
    dev_t Terminal = 0;
};

// The stat line's fields after the command name, which may hold spaces and
// parentheses and so ends at the last ')': state, ppid, pgrp, session,
// tty_nr. tty_nr packs the major in bits 8..15 and the minor in bits 0..7
// and 20..31.
bool ReadProcessTerminal(const fs::path& StatFile, TProcessTerminal& Found)
{
    std::ifstream File(StatFile);
    std::string Line;
    if (!std::getline(File, Line))
        return false;
    const size_t NameEnd = Line.rfind(')');
    if (NameEnd == std::string::npos)
        return false;
    std::istringstream Fields(Line.substr(NameEnd + 1));
    std::string State;
    long Parent = 0, Group = 0, Session = 0, TtyNr = 0;
    if (!(Fields >> State >> Parent >> Group >> Session >> TtyNr))
        return false;
    Found.Pid = std::atoi(Line.c_str());
    Found.Session = int(Session);
    const unsigned long Packed = static_cast<unsigned long>(TtyNr);
    Found.Terminal = TtyNr == 0 ? 0 : makedev((Packed >> 8) & 0xfff, (Packed & 0xff) | ((Packed >> 12) & 0xfff00));
    return true;
}

}  // namespace

std::string TerminalInUse(const std::string& Named, dev_t Device)
{
    const std::string Why = ": opening it would send frames into it and change its settings; name the serial port instead";
    TProcessTerminal Self;
    if (ReadProcessTerminal("/proc/self/stat", Self) && Self.Terminal == Device)
        return Named + " is the terminal this program runs in" + Why;
    // A session's leader (a login shell, a getty, a terminal emulator's
    // shell) with Device as its controlling terminal: someone works on it.
    std::error_code Error;
    for (fs::directory_iterator Proc("/proc", Error), End; !Error && Proc != End; Proc.increment(Error)) {
        const std::string Pid = Proc->path().filename().string();
        if (Pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        TProcessTerminal Process;
        if (!ReadProcessTerminal(Proc->path() / "stat", Process) || Process.Terminal != Device ||
            Process.Pid != Process.Session)
            continue;
        const std::string Program = ProgramOf(Process.Pid);
        return Named + " is the terminal of a session: " + (Program.empty() ? "a program" : Program) + " (pid " +
               Pid + ") runs on it" + Why;
    }
    return {};
}

}  // namespace platform
