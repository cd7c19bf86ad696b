#include "vcl/Dialogs.h"
#include "vcl/DialogBackend.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/win32/WinSupport.h"

namespace vcl {

namespace {

// Longest path the file dialogs return.
constexpr DWORD kMaxPath = 32768;

// The window that a box or dialog belongs to: the active window of the
// program, else its visible main window.
HWND OwnerWindow()
{
    if (HWND Active = GetActiveWindow(); Active && detail::FormOf(Active))
        return Active;
    if (TForm* Main = Application->MainForm())
        if (HWND Window = detail::Hwnd(Main->Handle()); Window && IsWindowVisible(Window))
            return Window;
    return nullptr;
}

// The message box opens centred over its owner (the window system would
// centre it on the screen). Main thread only.
HHOOK CentreHook = nullptr;
HWND CentreOwner = nullptr;

LRESULT CALLBACK CentreOverOwner(int Code, WPARAM WParam, LPARAM LParam)
{
    if (Code == HCBT_ACTIVATE) {
        // Over where the owner is, or will be when restored: a minimized
        // owner has no place on the screen.
        if (CentreOwner)
            detail::CentreOn(reinterpret_cast<HWND>(WParam), detail::RestoredRect(CentreOwner));
        // Only the box itself: later windows are left where they open.
        HHOOK Hook = CentreHook;
        CentreHook = nullptr;
        UnhookWindowsHookEx(Hook);
        return CallNextHookEx(nullptr, Code, WParam, LParam);
    }
    return CallNextHookEx(CentreHook, Code, WParam, LParam);
}

// "S-Records|*.s;*.mot|All|*.*" becomes the pairs "S-Records\0*.s;*.mot\0All\0*.*\0\0".
std::string NativeFilter(const std::string& Filter)
{
    if (Filter.empty())
        return std::string(2, '\0');
    std::string Result = Filter;
    for (char& C : Result)
        if (C == '|')
            C = '\0';
    Result.append(2, '\0');
    return Result;
}

}  // namespace

int detail::ShowMessageBox(const std::string& Msg, TMsgDlgType Type)
{
    HWND Owner = OwnerWindow();
    if (Owner) {
        CentreOwner = Owner;
        CentreHook = SetWindowsHookExA(WH_CBT, CentreOverOwner, nullptr, GetCurrentThreadId());
    }
    // Modal to its owner, which takes no input until the box is closed; the
    // box's own loop still delivers posted calls and timer ticks.
    const UINT Style = MB_OK | (Type == mtError ? MB_ICONERROR : MB_ICONINFORMATION) | (Owner ? 0 : MB_TASKMODAL);
    const int Shown = MessageBoxA(Owner, Msg.c_str(), Type == mtError ? "Error" : "Information", Style);
    if (CentreHook) {
        UnhookWindowsHookEx(CentreHook);
        CentreHook = nullptr;
    }
    if (Shown == 0)
        std::fprintf(stderr, "%s\n", Msg.c_str());
    return mrOk;
}

std::optional<std::string> detail::ChooseFile(const TFileDialogRequest& Request)
{
    const std::string Filter = NativeFilter(Request.Filter);
    std::vector<char> Name(kMaxPath, '\0');
    Request.FileName.copy(Name.data(), std::min<size_t>(Request.FileName.size(), Name.size() - 1));
    OPENFILENAMEA Dialog{};
    Dialog.lStructSize = sizeof Dialog;
    Dialog.hwndOwner = OwnerWindow();
    Dialog.lpstrFilter = Request.Filter.empty() ? nullptr : Filter.c_str();
    Dialog.lpstrFile = Name.data();
    Dialog.nMaxFile = kMaxPath;
    Dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (Request.Options & ofHideReadOnly)
        Dialog.Flags |= OFN_HIDEREADONLY;
    if (Request.Options & ofEnableSizing)
        Dialog.Flags |= OFN_ENABLESIZING;
    if (Request.Kind == TFileDialogRequest::fdSave) {
        if (Request.Options & ofOverwritePrompt)
            Dialog.Flags |= OFN_OVERWRITEPROMPT;
        if (GetSaveFileNameA(&Dialog))
            return std::string(Name.data());
    } else {
        Dialog.Flags |= (Request.Options & ofCreatePrompt) ? OFN_CREATEPROMPT : OFN_FILEMUSTEXIST;
        if (GetOpenFileNameA(&Dialog))
            return std::string(Name.data());
    }
    return std::nullopt;
}

}  // namespace vcl
