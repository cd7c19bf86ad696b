#include <cstdio>

#include "vcl/Controls.h"
#include "vcl/DialogBackend.h"

namespace vcl {

int detail::ShowMessageBox(const std::string& Msg, TMsgDlgType Type)
{
    // No box to show: the message goes to standard error and counts as
    // read.
    std::fprintf(stderr, "%s%s\n", Type == mtError ? "Error: " : "", Msg.c_str());
    return mrOk;
}

std::optional<std::string> detail::ChooseFile(const TFileDialogRequest&)
{
    // No dialog to show: only a hook can choose a file.
    return std::nullopt;
}

}  // namespace vcl
