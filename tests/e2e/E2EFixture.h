// The end-to-end fixture: the real main window under the offscreen platform
// against the simulated device on a pty, registered as COM2 in a register
// folder of the test's own. Message boxes are answered through the toolkit's
// hook and recorded; status panel texts and progress bar positions are
// recorded in the order they are set.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SimDevice.h"
#include "support/ComRegisterFolder.h"
#include "control/programmer.h"
#include "vcl/Dialogs.h"

namespace e2e {

using namespace std::chrono_literals;

// A tick of Timer1 in a test that lets the window tick by itself: the pacing
// counts ticks, not seconds.
constexpr int kFastTickMs = 25;
// Longest a whole upgrade may take before the test gives up (a failure, not
// a measurement).
constexpr auto kUpgradeWait = 60s;

struct TBox {
    std::string Text;
    vcl::TMsgDlgType Type;
    // For "System Programmed OK": the device had accepted a Start
    // Application for it (and for every success box before it) by the time
    // the box opened.
    bool Earned = true;
};

class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the simulated device as COM2 with these faults, in its
    // application or, as after an upgrade cut short, in its boot loader.
    void StartDevice(const sim::TSimFaults& Faults = {}, bool InBootLoader = false);
    // Creates the main window; with ManualTicks Timer1 stays off and the
    // test ticks with Tick(), otherwise Timer1 runs every kFastTickMs.
    void CreateWindow(bool ManualTicks);

    // The device with these faults as COM2, the window ticking by itself
    // (kFastTickMs), and the port open.
    void BeginWithFastTicks(const sim::TSimFaults& Faults = {}, bool InBootLoader = false);
    // F8 through the window's key path, then waits for the next box;
    // returns its text ("" if none came).
    std::string PressF8AndWait(std::chrono::milliseconds Limit = kUpgradeWait);

    // One tick of Timer1, waited for until the pacing thread has done its
    // work; events keep running meanwhile.
    void Tick();
    void Ticks(int Count);

    // Runs the event loop until Done holds; false after Limit.
    bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 10s);
    // Runs the event loop until the device's status satisfies Condition.
    bool WaitDevice(const std::function<bool(const sim::TSimStatus&)>& Condition,
                    std::chrono::milliseconds Limit = 10s);
    // Lets replies that are under way arrive and be handled.
    void Settle(std::chrono::milliseconds Time = 150ms);

    // START, then waits for a message box; returns its text ("" if none came).
    std::string RunUpgradeFromStart(std::chrono::milliseconds Limit = kUpgradeWait);
    bool WaitForBox(size_t Count, std::chrono::milliseconds Limit = kUpgradeWait);

    std::vector<TBox> Boxes() const;
    std::vector<std::string> PanelTexts(int Index) const;
    std::vector<int> ProgressPositions() const;
    std::string Panel(int Index) const;
    bool FlashEqualsBuiltInImage() const;
    // Every "System Programmed OK" so far opened only after the device had
    // accepted Start Application, checked as each box opened.
    void ExpectNoFalseSuccess() const;
    // The device runs the built-in image and the window is back in command
    // mode with START enabled, with no false success on the way.
    void ExpectUpgraded() const;

    control::TForm1* Form = nullptr;
    std::unique_ptr<testing_support::TComRegisterFolder> Register;
    std::unique_ptr<sim::TSimDevice> Device;
    std::string RegisterFolder;

private:
    mutable std::mutex FMutex;
    std::vector<TBox> FBoxes;                              // guarded by FMutex
    std::vector<std::pair<int, std::string>> FPanelTexts;  // guarded by FMutex
    std::vector<int> FProgress;                            // main thread
};

}  // namespace e2e
