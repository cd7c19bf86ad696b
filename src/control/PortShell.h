// TPortShell: the port's life around the upgrade driver, written once for
// every front end. It is the driver's line, and it opens the port for a key,
// closes a port that failed and opens it again on the pacing tick, closes it
// for the Serial Port dialog and opens it on the tick after, and tells
// the core of the line lost and back: each loss once, however many ways it is
// found (a failed write, then the tick that closes the port). It is the one
// writer of the port's rate outside the serial component.
//
// Below it, the port (TShellPort): the serial port for the window and
// corlith-flash, a simulated one in virtual time for the fault campaign and
// the core's tests, so they check the shell that users run.
//
// Thread-safety: none; the thread that drives the driver calls it. The port
// takes whatever lock its operations need.
#pragma once

#include <cstdint>
#include <string>

#include "control/UpgradeDriver.h"

namespace control {

// The port under the shell. Every operation but Connected, Number and Close
// raises (any exception, with what failed and why) when the port fails.
class TShellPort {
public:
    virtual ~TShellPort() = default;
    virtual void Open() = 0;
    // Raises nothing: a port that fails to close is closed all the same.
    virtual void Close() = 0;
    virtual bool Connected() = 0;
    // The number the port panel shows ("COM: 3").
    virtual int Number() = 0;
    // An open port that reports nothing any more (its event thread ended):
    // true, with why in Why.
    virtual bool Stopped(std::string& Why) = 0;
    // A new rate; on an open port it waits until the bytes written before it
    // have left (bounded; raises when they do not).
    virtual void SetRate(int Baud) = 0;
    // A whole frame at the present rate.
    virtual void Write(const TFrameOut& Frame) = 0;
    // 0 when the port is closed.
    virtual int32_t Waiting() = 0;
    virtual int32_t Read(uint8_t* Into, int32_t Max) = 0;
};

class TPortShell : public TUpgradeLine {
public:
    // Port and Front outlive the shell; Front shows the port panel's texts.
    TPortShell(TShellPort& Port, TUpgradeFront& Front) : FPort(Port), FFront(Front) {}

    // The driver whose core hears of the line; set once, before any other
    // call (the driver is made with the shell as its line).
    void Drive(TUpgradeDriver& Driver) { FDriver = &Driver; }

    // START, F8, FW ID and SendProgram open a closed port first ("COM: <n>"),
    // and the core hears that the line is back; a port that failed is closed
    // and opened afresh. False, with "COM: unable to
    // open", when the port will not open.
    bool OpenForKey();
    // The pacing tick: a port that failed or stopped reporting is closed (the
    // core hears once that the line is lost), and a closed port is opened
    // again ("COM: <n>", the line back) or shown "COM: busy". Nothing while
    // the Serial Port dialog is up.
    void Reopen();
    // The Serial Port dialog: the core hears of it and the port is closed
    // while it is up. When it has closed, the next tick opens the port with
    // the dialog's settings (a key may open it first); a port that will not
    // open then is a line lost, tried again by the ticks that follow.
    void DialogOpens();
    void DialogCloses();
    bool DialogUp() const { return FDialogUp; }
    // A failure found outside the line's operations (a step of the pacing
    // thread raised): shown, and the port is closed at the next tick.
    void Failed(const std::string& Message);
    // The port's rate (4800 or 38400), through the port's drain: a front
    // end's choice, or the rate an interrupted upgrade leaves the port at.
    void SetRate(int Baud);

    // The driver's line.
    int32_t Waiting() override;
    int32_t Read(uint8_t* Into, int32_t Max) override;
    void Write(const TFrameOut& Frame) override;
    void SetMode(int Mode) override;
    void Lost() override;

    static constexpr int kCommandBaud = 4800;
    static constexpr int kDataBaud = 38400;

private:
    // Opens the port when it is closed, showing "COM: <n>"; true when it did.
    bool OpenIfClosed();
    // A port that failed is closed; the core hears of the loss unless the
    // driver told it.
    void CloseIfFailed();
    void TellLost();
    void TellBack();
    void Show(int Panel, const std::string& Text);

    TShellPort& FPort;
    TUpgradeFront& FFront;
    TUpgradeDriver* FDriver = nullptr;
    // The port failed: it is closed at the next tick.
    bool FFailed = false;
    // The failure was met by the driver, which has told the core: the tick
    // that closes the port tells it nothing more.
    bool FLossTold = false;
    bool FDialogUp = false;
    // The dialog has closed and the port has not been opened since.
    bool FDialogClosed = false;
};

}  // namespace control
