// The window's side of the upgrade driver: its line is the serial port
// (ComPort1, under the link lock), its clock the steady clock with
// DeadlineTimer for the core's deadlines, and its front the status panels,
// the progress bar, START and the message box. It carries out; it decides
// nothing. Main thread.
#pragma once

#include "control/UpgradeDriver.h"

namespace control {

class TForm1;

class TWindowShell : public TUpgradeLine, public TUpgradeClock, public TUpgradeFront {
public:
    explicit TWindowShell(TForm1& Form) : FForm(Form) {}

    // The line.
    int32_t Waiting() override;
    int32_t Read(uint8_t* Into, int32_t Max) override;
    void Write(const TFrameOut& Frame) override;
    void SetMode(int Mode) override;

    // The clock.
    TTime Now() override { return TClock::now(); }
    void WakeAt(std::optional<TTime> At) override;

    // The front.
    void Show(const TAction& Action) override;
    void LineFailed(const std::string& Message) override;
    void ViewChanged(const TUpgradeView& View) override;

private:
    TForm1& FForm;
};

}  // namespace control
