// The window's side of the upgrade driver and the port shell: its port is the
// serial port (ComPort1, under the link lock), its clock the steady clock
// with DeadlineTimer for the core's deadlines, and its front the status
// panels, the progress bar, START and the message box. It carries out; it
// decides nothing. Main thread.
#pragma once

#include "control/PortShell.h"
#include "control/UpgradeDriver.h"

namespace control {

class TForm1;

class TWindowShell : public TShellPort, public TUpgradeClock, public TUpgradeFront {
public:
    explicit TWindowShell(TForm1& Form) : FForm(Form) {}

    // The port.
    void Open() override;
    void Close() override;
    bool Connected() override;
    int Number() override;
    bool Stopped(std::string& Why) override;
    void SetRate(int Baud) override;
    void Write(const TFrameOut& Frame) override;
    int32_t Waiting() override;
    int32_t Read(uint8_t* Into, int32_t Max) override;

    // The clock.
    TTime Now() override { return TClock::now(); }
    void WakeAt(std::optional<TTime> At) override;

    // The front.
    void Show(const TAction& Action) override;
    void LineFailed(const std::string& Message) override;
    void ViewChanged(const TUpgradeView& View) override;
    void Carried(const TAction& Action) override;

private:
    TForm1& FForm;
};

}  // namespace control
