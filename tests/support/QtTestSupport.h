// Helpers for tests that drive forms through Qt's event loop.
#pragma once

#include <chrono>
#include <functional>

namespace vcl {
class TForm;
}

namespace testsupport {

using namespace std::chrono_literals;

// Long enough for any step of a test on a loaded machine; reaching it means
// the awaited thing did not happen.
constexpr auto kEventWait = 10s;

// Runs the event loop (and Synchronize calls) until Done() holds or the
// deadline passes; returns Done().
bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = kEventWait);

// Runs the event loop for about the given time.
void PumpFor(std::chrono::milliseconds Time);

// Shows the form, makes its window active and presses the function key
// VirtualKey (VK_F1 ... VK_F12) on it through the window system's key path,
// so that it reaches the form's shortcuts as a user's key would. Returns
// false when the window could not be made active.
bool SendShortcutKey(vcl::TForm& Form, int VirtualKey);

// Runs Action from the event loop as soon as a modal window is open (or at
// the deadline, with no modal window). For driving ShowModal and boxes.
void WhenModal(std::function<void()> Action);

}  // namespace testsupport
