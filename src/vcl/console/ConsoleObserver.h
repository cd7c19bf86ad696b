// What the console toolkit layer reports in place of drawing: the texts of
// status panels and the positions of progress bars, each with the form it
// belongs to. A front end renders them as it likes. Message boxes are not
// reported here: a front end takes them with SetMessageDlgHook
// (vcl/Dialogs.h), and without a hook they go to standard error.
//
// Set the observer while no form exists (before the first is created, after
// the last is destroyed); its functions are then called from whichever
// thread sets the panel or the position, and must be thread-safe.
#pragma once

#include <functional>
#include <string>

#include "vcl/Dialogs.h"

namespace vcl {

class TForm;

namespace console {

struct TObserver {
    // A status panel of Form got a new text (Index: its place in the bar).
    std::function<void(const TForm* Form, int Index, const std::string& Text)> PanelText;
    // A progress bar of Form moved to Position (already held in its range).
    std::function<void(const TForm* Form, int Position)> Progress;
};

void SetObserver(TObserver Observer);

}  // namespace console
}  // namespace vcl
