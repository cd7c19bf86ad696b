// What each backend of the toolkit layer provides for the message box and
// the file dialogs; the hooks and the hop to the main thread are shared
// (DialogHooks.cpp). Main thread only.
#pragma once

#include <optional>
#include <string>

#include "vcl/Dialogs.h"

namespace vcl::detail {

// Shows Msg in the backend's modal box and returns the answer (mrOk).
int ShowMessageBox(const std::string& Msg, TMsgDlgType Type);

// Lets the user choose a file as Request asks: the name chosen, or nullopt
// when the dialog was cancelled or there is none to show.
std::optional<std::string> ChooseFile(const TFileDialogRequest& Request);

}  // namespace vcl::detail
