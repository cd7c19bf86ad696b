// The console layer's data behind a control: what the window would show,
// kept for the program to read back. Main thread, as the controls.
#pragma once

#include <string>
#include <vector>

#include "vcl/Controls.h"

namespace vcl {

class TForm;

struct TControl::TImpl {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::string Text;                // caption of a button or label, edit text of a combo box
    std::vector<std::string> Items;  // entries of a combo box
    int ItemIndex = -1;
};

// The console layer has no window-system objects; a handle names the
// control itself, so that a status panel can find its form.
inline TNativeWidget* NativeOf(TControl* Control)
{
    return reinterpret_cast<TNativeWidget*>(Control);
}

inline TControl* ControlOf(TNativeWidget* Handle)
{
    return reinterpret_cast<TControl*>(Handle);
}

// The form a control sits on (through its parents), or nullptr.
TForm* FormOf(TControl* Control);

}  // namespace vcl
