// The simulator's end of a pseudo-terminal and its entry in the COM port
// register. Not thread-safe; owned by one device.
#pragma once

#include <string>

namespace sim {

// The master side of a fresh pty pair, raw, non-blocking. The slave is left
// for the tool to open. Raises ESim when the pair cannot be made.
class TPtyMaster {
public:
    TPtyMaster();
    ~TPtyMaster();
    TPtyMaster(const TPtyMaster&) = delete;
    TPtyMaster& operator=(const TPtyMaster&) = delete;

    int Fd() const { return FFd; }
    const std::string& SlavePath() const { return FSlavePath; }
    // The rate the tool has set on the line (its output speed), in baud; 0
    // when it cannot be read.
    int LineBaud() const;

private:
    int FFd = -1;
    std::string FSlavePath;
};

// The link COMn -> slave path in the register folder, removed on
// destruction if it still points at this slave.
class TComLink {
public:
    // Raises ESim when the folder cannot be made, when COMn exists and is not
    // a link, or when it is a link to a device that exists and ReplaceLive is
    // false. A dangling link (a simulator that has gone) is replaced.
    TComLink(int ComNumber, const std::string& SlavePath, bool ReplaceLive);
    ~TComLink();
    TComLink(const TComLink&) = delete;
    TComLink& operator=(const TComLink&) = delete;

    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    std::string FTarget;
    std::string FFolder;
    int FNumber = 0;
};

}  // namespace sim
