#include "vcl/Forms.h"

#include <algorithm>


#include "vcl/Menus.h"
#include "vcl/SysUtils.h"
#include "vcl/win32/ControlImpl.h"
#include "vcl/win32/WinSupport.h"

#include <commctrl.h>

namespace vcl {

using detail::Hwnd;

namespace {

constexpr char kFormClass[] = "CorlithForm";
// The program's icon resource, the first of the executable (its icon in
// Explorer), by the name the toolkit gives it.
constexpr char kMainIcon[] = "MAINICON";

DWORD StyleOf(TFormBorderStyle Border)
{
    // Fixed size: no sizing frame and no maximize box.
    if (Border == bsDialog)
        return WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
    return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
}

DWORD ExStyleOf(TFormBorderStyle Border)
{
    return Border == bsDialog ? WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT : WS_EX_CONTROLPARENT;
}

COLORREF ColorRef(TColor Value)
{
    return RGB(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF);
}

// The icon resource kMainIcon of the program in the system's size for
// SizeX, SizeY; Windows' generic program icon when the program has none.
HICON ProgramIcon(int SizeX, int SizeY)
{
    const int W = GetSystemMetrics(SizeX), H = GetSystemMetrics(SizeY);
    if (auto Icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), kMainIcon, IMAGE_ICON, W, H, LR_SHARED)))
        return Icon;
    return static_cast<HICON>(
        LoadImageA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION), IMAGE_ICON, W, H, LR_SHARED));
}

// Return on a focused push button presses it, as in a dialog.
void PressFocusedButton(HWND Form)
{
    HWND Focus = GetFocus();
    if (!Focus || !IsChild(Form, Focus) || !IsWindowEnabled(Focus))
        return;
    char Class[16] = {};
    GetClassNameA(Focus, Class, sizeof Class);
    const LONG Type = GetWindowLongA(Focus, GWL_STYLE) & BS_TYPEMASK;
    if (lstrcmpiA(Class, "Button") == 0 && (Type == BS_PUSHBUTTON || Type == BS_DEFPUSHBUTTON))
        detail::DispatchChildCommand(Focus, BN_CLICKED);
}

}  // namespace

struct TForm::TImpl {
    TForm* Form = nullptr;
    HBRUSH Brush = nullptr;  // the form's colour
    COLORREF Color = GetSysColor(COLOR_BTNFACE);
    HFONT Font = nullptr;
    bool InModal = false;
    HWND FocusedChild = nullptr;  // restored when the form is activated again

    static LRESULT CALLBACK Proc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);
};

LRESULT CALLBACK TForm::TImpl::Proc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    if (Msg == WM_NCCREATE) {
        auto* Create = reinterpret_cast<CREATESTRUCTA*>(LParam);
        SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    auto* Form = reinterpret_cast<TForm*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
    if (!Form)
        return DefWindowProcA(Window, Msg, WParam, LParam);
    TImpl& Impl = *Form->FImpl;
    switch (Msg) {
    case WM_CLOSE:
        detail::GuardedCall([Form] { Form->Close(); });
        return 0;
    case WM_COMMAND:
        if (LParam) {
            detail::DispatchChildCommand(reinterpret_cast<HWND>(LParam), HIWORD(WParam));
            return 0;
        }
        if (HIWORD(WParam) == 0) {
            // The dialog keys (IsDialogMessage): Return is IDOK, Esc is
            // IDCANCEL; menu items have identifiers of their own above them.
            if (LOWORD(WParam) == IDOK)
                PressFocusedButton(Window);
            else if (LOWORD(WParam) == IDCANCEL)
                detail::GuardedCall([Form] {
                    if (Form->BorderStyle() == bsDialog)
                        Form->Close();  // as the close box does
                });
            else
                detail::RunMenuCommand(LOWORD(WParam));
            return 0;
        }
        break;
    case WM_DRAWITEM:
        if (detail::DispatchChildDraw(*reinterpret_cast<DRAWITEMSTRUCT*>(LParam)))
            return TRUE;
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        if (Impl.Brush) {
            SetBkColor(reinterpret_cast<HDC>(WParam), Impl.Color);
            return reinterpret_cast<LRESULT>(Impl.Brush);
        }
        break;
    case WM_ERASEBKGND:
        if (Impl.Brush) {
            RECT Client{};
            GetClientRect(Window, &Client);
            FillRect(reinterpret_cast<HDC>(WParam), &Client, Impl.Brush);
            return 1;
        }
        break;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(Impl.Font);
    case WM_ENABLE:
        detail::EnableHints(Window, WParam != FALSE);
        return 0;
    case WM_NOTIFY:
        if (reinterpret_cast<const NMHDR*>(LParam)->code == TTN_POP)
            detail::HintPopped(Window);
        break;
    case WM_ACTIVATE:
        // As a dialog does: the focused control is kept while another window
        // is active and gets the focus back.
        if (LOWORD(WParam) == WA_INACTIVE) {
            HWND Focus = GetFocus();
            if (Focus && IsChild(Window, Focus))
                Impl.FocusedChild = Focus;
        } else if (!HIWORD(WParam)) {
            if (Impl.FocusedChild && IsWindow(Impl.FocusedChild) && IsChild(Window, Impl.FocusedChild))
                ::SetFocus(Impl.FocusedChild);
            else
                ::SetFocus(Window);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcA(Window, Msg, WParam, LParam);
}

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, nullptr), FImpl(std::make_unique<TImpl>())
{
    static const bool Registered = [] {
        WNDCLASSEXA Class{};
        Class.cbSize = sizeof Class;
        Class.style = CS_DBLCLKS;
        Class.lpfnWndProc = TImpl::Proc;
        Class.hInstance = GetModuleHandleA(nullptr);
        Class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        // The program's icon, in the sizes of the caption and the task bar.
        Class.hIcon = ProgramIcon(SM_CXICON, SM_CYICON);
        Class.hIconSm = ProgramIcon(SM_CXSMICON, SM_CYSMICON);
        Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        Class.lpszClassName = kFormClass;
        return RegisterClassExA(&Class) != 0;
    }();
    (void)Registered;
    FImpl->Form = this;
    FImpl->Font = detail::MakeFont("MS Sans Serif", 11);
    HWND Window = CreateWindowExA(ExStyleOf(FBorderStyle), kFormClass, "", StyleOf(FBorderStyle),
                                  CW_USEDEFAULT, CW_USEDEFAULT, 320, 240, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), this);
    if (!Window)
        throw Exception("Cannot create a window: error " + std::to_string(GetLastError()));
    SetWidget(detail::NativeWidget(Window));
    SetVisible(false);
    UpdateSize();
}

TForm::~TForm()
{
    BeforeDestruction();
    // The controls go while the window still exists, then the window, which
    // no longer reaches this half-destroyed form.
    DestroyComponents();
    if (auto* App = dynamic_cast<TApplication*>(Owner()))
        App->FormDestroyed(this);
    if (HWND Window = Hwnd(Handle())) {
        detail::ForgetWindow(Window);
        SetWindowLongPtrA(Window, GWLP_USERDATA, 0);
        DestroyWindow(Window);
    }
    if (FImpl->Brush)
        DeleteObject(FImpl->Brush);
    if (FImpl->Font)
        DeleteObject(FImpl->Font);
}

TNativeWidget* TForm::ClientHandle() const
{
    return Handle();
}

std::string TForm::Caption() const
{
    HWND Window = Hwnd(Handle());
    return Window ? detail::WindowText(Window) : std::string();
}

void TForm::SetCaption(const std::string& Value)
{
    if (HWND Window = Hwnd(Handle()))
        SetWindowTextA(Window, Value.c_str());
}

void TForm::SetShowHint(bool Value)
{
    FShowHint = Value;
}

void TForm::SetBorderStyle(TFormBorderStyle Value)
{
    FBorderStyle = Value;
    UpdateWindowFlags();
}

void TForm::UpdateWindowFlags()
{
    HWND Window = Hwnd(Handle());
    if (!Window)
        return;
    const DWORD Visible = GetWindowLongA(Window, GWL_STYLE) & WS_VISIBLE;
    SetWindowLongA(Window, GWL_STYLE, static_cast<LONG>(StyleOf(FBorderStyle) | Visible));
    SetWindowLongA(Window, GWL_EXSTYLE, static_cast<LONG>(ExStyleOf(FBorderStyle)));
    SetWindowPos(Window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    UpdateSize();
}

void TForm::SetClientSize(int AWidth, int AHeight)
{
    FClientWidth = AWidth;
    FClientHeight = AHeight;
    UpdateSize();
}

void TForm::UpdateSize()
{
    HWND Window = Hwnd(Handle());
    if (!Window)
        return;
    // The frame's size from the styles, then corrected by what the window
    // system really made of it (a menu bar's height depends on its font).
    const int ClientWidth = detail::Scaled(FClientWidth), ClientHeight = detail::Scaled(FClientHeight);
    RECT Outer{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRectEx(&Outer, static_cast<DWORD>(GetWindowLongA(Window, GWL_STYLE)), GetMenu(Window) != nullptr,
                       static_cast<DWORD>(GetWindowLongA(Window, GWL_EXSTYLE)));
    int Width = Outer.right - Outer.left, Height = Outer.bottom - Outer.top;
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
        SetWindowPos(Window, nullptr, 0, 0, Width, Height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT Client{};
        GetClientRect(Window, &Client);
        const int DW = ClientWidth - Client.right, DH = ClientHeight - Client.bottom;
        if (DW == 0 && DH == 0)
            break;
        Width += DW;
        Height += DH;
    }
}

void TForm::SetSizeLimits(int MinWidth, int MaxWidth, int MinHeight, int MaxHeight)
{
    FMinWidth = MinWidth;
    FMaxWidth = MaxWidth;
    FMinHeight = MinHeight;
    FMaxHeight = MaxHeight;
}

void TForm::SetColor(TColor Value)
{
    if (FImpl->Brush)
        DeleteObject(FImpl->Brush);
    FImpl->Color = ColorRef(Value);
    FImpl->Brush = CreateSolidBrush(FImpl->Color);
    if (HWND Window = Hwnd(Handle()))
        InvalidateRect(Window, nullptr, TRUE);
}

void TForm::SetFont(const std::string& Name, int HeightPixels)
{
    HFONT Font = detail::MakeFont(Name, HeightPixels);
    if (!Font)
        return;
    if (FImpl->Font)
        DeleteObject(FImpl->Font);
    FImpl->Font = Font;
    // Controls placed later take the form's font when they are made.
}

void TForm::SetMenu(TMainMenu* Menu)
{
    FMenu = Menu;
    HWND Window = Hwnd(Handle());
    if (!Window)
        return;
    if (Menu)
        Menu->AttachTo(this);  // puts the menu bar on the window
    else
        ::SetMenu(Window, nullptr);
    UpdateSize();
}

void TForm::Show()
{
    HWND Window = Hwnd(Handle());
    if (!Window)
        return;
    if (!FPlaced) {
        FPlaced = true;
        UpdateSize();
        if (FPosition == poScreenCenter) {
            RECT Work{};
            SystemParametersInfoA(SPI_GETWORKAREA, 0, &Work, 0);
            detail::CentreOn(Window, Work);
        }
    }
    SetVisible(true);
    SetForegroundWindow(Window);
    if (FActiveControl)
        FActiveControl->SetFocus();
}

void TForm::Hide()
{
    SetVisible(false);
}

int TForm::ShowModal()
{
    HWND Window = Hwnd(Handle());
    if (!Window)
        return mrCancel;
    if (FImpl->InModal)
        throw Exception("Cannot make a visible window modal");
    FModalResult = mrNone;
    // Owned by the main window while it is shown: centred over it, kept above
    // it, and the main window takes no input meanwhile.
    HWND Owner = nullptr;
    if (TForm* Main = Application->MainForm(); Main && Main != this)
        if (HWND MainWindow = Hwnd(Main->Handle()); MainWindow && IsWindowVisible(MainWindow))
            Owner = MainWindow;
    SetWindowLongPtrA(Window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(Owner));
    if (Owner) {
        FPlaced = true;
        UpdateSize();
        // Over where the owner is, or will be when restored.
        detail::CentreOn(Window, detail::RestoredRect(Owner));
        EnableWindow(Owner, FALSE);
    }
    FImpl->InModal = true;
    Show();
    while (FModalResult == mrNone && IsWindow(Window))
        if (!detail::WaitAndProcessMessage())
            break;
    FImpl->InModal = false;
    // The owner is enabled before the dialog hides, so that it becomes the
    // active window again.
    if (Owner)
        EnableWindow(Owner, TRUE);
    if (IsWindow(Window)) {
        Hide();
        SetWindowLongPtrA(Window, GWLP_HWNDPARENT, 0);
    }
    if (Owner)
        SetForegroundWindow(Owner);
    return FModalResult == mrNone ? mrCancel : FModalResult;
}

void TForm::SetModalResult(int Value)
{
    FModalResult = Value;
    if (Value != mrNone && FImpl->InModal)
        detail::WakeMainThread();
}

bool TForm::InModalLoop() const
{
    return FImpl->InModal;
}

namespace detail {

TForm* FormOf(HWND Window)
{
    char Class[32] = {};
    if (!Window || !GetClassNameA(Window, Class, sizeof Class) || lstrcmpA(Class, kFormClass) != 0)
        return nullptr;
    return reinterpret_cast<TForm*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
}

}  // namespace detail

}  // namespace vcl
