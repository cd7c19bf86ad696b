// The main window's status bar panels, by index: the window sets them, the
// upgrade core's ShowText actions name them, corlith-flash reads them.
#pragma once

namespace control {

constexpr int kPanelPort = 0;     // "COM: 2", "COM: busy"
constexpr int kPanelStatus = 1;   // the upgrade's status, or the device's reply
constexpr int kPanelCommand = 2;  // the last request sent

}  // namespace control
