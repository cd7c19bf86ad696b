// The Win32 backend's data of a control.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "vcl/Controls.h"

namespace vcl {

struct TControl::TImpl {
    HWND Window = nullptr;
    HFONT OwnFont = nullptr;  // a font of the control's own, deleted with it
    // A deferred update of the window is posted and not yet run; any thread.
    std::atomic<bool> UpdateQueued{false};
    // Calls posted to the main thread hold this weakly: one that runs after
    // the control has gone does nothing.
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
};

}  // namespace vcl
