// Where a box or a modal form opens: centred over the window it belongs to,
// and kept above it by the window system, so that with several corlith
// windows side by side each box is seen over its own window.
#pragma once

class QWidget;

namespace vcl::detail {

// The window a new box or modal form belongs to: the open modal window,
// else the application's active window, else the main form's window when it
// is visible; never Self. Null when there is none (then the window system
// places it).
QWidget* OwnerWindow(const QWidget* Self = nullptr);

// Centres the top-level Window over Owner (frames over frames), within
// Owner's screen, and makes Owner its transient parent, which keeps it above
// Owner. Call before showing Window.
void PlaceOver(QWidget* Window, QWidget* Owner);

}  // namespace vcl::detail
