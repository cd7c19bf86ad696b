// The message box and the file dialogs apart from the window system: the
// hooks that answer them in place of a person (tests; corlith-flash for the
// message box), and the hop to the main thread.
// Built into the toolkit layer of every backend; the backend shows the box
// or the dialog (DialogBackend.h).
#include "vcl/Controls.h"
#include "vcl/DialogBackend.h"
#include "vcl/Dialogs.h"
#include "vcl/Thread.h"

namespace vcl {

namespace {

// Hooks are set on the main thread (by a test or a front end) and called on
// the main thread.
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
    return detail::ShowMessageBox(Msg, Type);
}

bool TOpenDialog::Execute()
{
    const TFileDialogRequest Request{FKind, FFilter, FOptions, FFileName};
    const std::optional<std::string> Chosen = FileDialogHook ? FileDialogHook(Request) : detail::ChooseFile(Request);
    if (!Chosen)
        return false;
    FFileName = *Chosen;
    return true;
}

}  // namespace vcl
