#include "platform/posix/ComRegister.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordSuffix = ".owner";

std::string RecordPath(const std::string& Folder, int Number)
{
    return Folder + "/COM" + std::to_string(Number) + kRecordSuffix;
}

std::string LinkTarget(const std::string& Link)
{
    std::error_code Error;
    const fs::path Target = fs::read_symlink(Link, Error);
    return Error ? std::string() : Target.string();
}

// The start time of process Pid since boot, in clock ticks (the 22nd field
// of /proc/<pid>/stat); empty when it is not running. With the pid it
// tells one process from a later one that got the same pid.
std::string StartTime(int Pid)
{
    std::ifstream File("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    if (!std::getline(File, Line))
        return {};
    const size_t NameEnd = Line.rfind(')');
    if (NameEnd == std::string::npos)
        return {};
    std::istringstream Fields(Line.substr(NameEnd + 1));
    std::string Field;
    for (int Index = 3; Index <= 22 && Fields >> Field; ++Index)
        if (Index == 22)
            return Field;
    return {};
}

// The hardware behind the tty Node as sysfs places it (the USB port and
// interface of an adapter); empty when sysfs does not tell (a pty).
std::string SysfsDevice(const std::string& Node, const TPortListSources& Sources)
{
    // The tty by the name given (/dev/ttyUSB0), else by the node a link of
    // another name leads to.
    std::error_code Error;
    fs::path Device = fs::canonical(fs::path(Sources.SysClassTty) / fs::path(Node).filename() / "device", Error);
    if (!Error)
        return Device.string();
    const fs::path Tty = fs::canonical(Node, Error);
    if (Error)
        return {};
    Device = fs::canonical(fs::path(Sources.SysClassTty) / Tty.filename() / "device", Error);
    return Error ? std::string() : Device.string();
}

// Writes Record as the link COM<Number>.owner, whole or not at all.
void WriteRecord(const std::string& Folder, int Number, const std::string& Record)
{
    const std::string Path = RecordPath(Folder, Number);
    const std::string Next = Path + ".new" + std::to_string(::getpid());
    ::unlink(Next.c_str());
    if (::symlink(Record.c_str(), Next.c_str()) != 0 || ::rename(Next.c_str(), Path.c_str()) != 0)
        ::unlink(Next.c_str());
}

}  // namespace

void RecordLinkOwner(const std::string& Folder, int Number, const std::string& Target)
{
    std::string Program = program_invocation_short_name;
    for (char& C : Program)
        if (C == ' ')
            C = '_';
    WriteRecord(Folder, Number,
                "process " + std::to_string(::getpid()) + " " + StartTime(::getpid()) + " " + Program + " " + Target);
}

void RecordLinkDevice(const std::string& Folder, int Number, const std::string& Target,
                      const TPortListSources& Sources)
{
    const std::string Device = SysfsDevice(Target, Sources);
    if (Device.empty() || Device.find(' ') != std::string::npos)
        return;
    WriteRecord(Folder, Number, "device " + Device + " " + Target);
}

void ForgetLinkRecord(const std::string& Folder, int Number, const std::string& Target)
{
    const std::string Path = RecordPath(Folder, Number);
    const std::string Record = LinkTarget(Path);
    const size_t TargetAt = Record.rfind(' ');
    if (TargetAt != std::string::npos && (Target.empty() || Record.substr(TargetAt + 1) == Target))
        ::unlink(Path.c_str());
}

std::string StaleLinkReason(const std::string& Folder, int Number, const TPortListSources& Sources)
{
    if (Folder.empty())
        return {};
    const std::string Name = "COM" + std::to_string(Number);
    const std::string Record = LinkTarget(RecordPath(Folder, Number));
    const std::string Target = LinkTarget(Folder + "/" + Name);
    std::istringstream Fields(Record);
    std::string Kind;
    Fields >> Kind;
    // A record of an earlier link of that number (made by hand since) says
    // nothing about this one.
    if (Record.empty() || Target.empty() || Record.size() <= Target.size() ||
        Record.compare(Record.size() - Target.size(), Target.size(), Target) != 0 ||
        Record[Record.size() - Target.size() - 1] != ' ')
        return {};
    const std::string Redo = "give " + Name + " its device again ('corlith-comports add DEVICE " + Name +
                             "' after 'corlith-comports remove " + Name + "')";
    if (Kind == "process") {
        int Pid = 0;
        std::string Start, Program;
        if (!(Fields >> Pid >> Start >> Program))
            return {};
        if (StartTime(Pid) == Start)
            return {};
        return Name + " was made by " + Program + " (pid " + std::to_string(Pid) +
               "), which has ended: " + Target +
               " may now be another program's terminal and is not used; start " + Program + " again, or " + Redo;
    }
    if (Kind == "device") {
        std::string Device;
        if (!(Fields >> Device))
            return {};
        const std::string Now = SysfsDevice(Target, Sources);
        if (Now.empty() || Now == Device)
            return {};
        return Name + " was given to the adapter at " + Device + ", but " + Target +
               " is now another device (" + Now + ") and is not used; " + Redo;
    }
    return {};
}

}  // namespace platform
