#include "vcl/Dialogs.h"

#include <cstdio>

#include "vcl/Controls.h"
#include "vcl/Thread.h"

namespace vcl {

namespace {

// Set on the main thread; called on the main thread.
std::function<int(const std::string&, TMsgDlgType)> MessageDlgHook;
std::function<std::optional<std::string>(const TFileDialogRequest&)> FileDialogHook;

}  // namespace

void SetMessageDlgHook(std::function<int(const std::string&, TMsgDlgType)> Hook)
{
    MessageDlgHook = std::move(Hook);
}

void SetFileDialogHook(std::function<std::optional<std::string>(const TFileDialogRequest&)> Hook)
{
    FileDialogHook = std::move(Hook);
}

int MessageDlg(const std::string& Msg, TMsgDlgType Type)
{
    if (!IsMainThread()) {
        int Result = mrNone;
        Synchronize([&] { Result = MessageDlg(Msg, Type); });
        return Result;
    }
    if (MessageDlgHook)
        return MessageDlgHook(Msg, Type);
    // No box to show: the message goes to standard error and counts as
    // read.
    std::fprintf(stderr, "%s%s\n", Type == mtError ? "Error: " : "", Msg.c_str());
    return mrOk;
}

bool TOpenDialog::Execute()
{
    // No dialog to show: only a hook can choose a file.
    if (!FileDialogHook)
        return false;
    const std::optional<std::string> Chosen = FileDialogHook(TFileDialogRequest{FKind, FFilter, FOptions, FFileName});
    if (!Chosen)
        return false;
    FFileName = *Chosen;
    return true;
}

}  // namespace vcl
