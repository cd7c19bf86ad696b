/*
 * Ties each control to one native window. Callers give bounds in layout pixels, which are scaled
 * on the way to the window and unscaled when read back from it. Every access goes through Handle,
 * which yields null once the window is gone, so setters then leave the window alone and the
 * getters return 0.
 */
#include "vcl/Controls.h"

#include "vcl/win32/ControlImpl.h"

#include "vcl/win32/WinSupport.h"

namespace vcl {

using detail::Hwnd;

namespace {

// Extra height of a drop-down combo box's window: room for its open list.
constexpr int kComboListHeight = 200;

bool IsComboBox(HWND Window)
{
    char Class[32] = {};
    GetClassNameA(Window, Class, sizeof Class);
    return lstrcmpiA(Class, "ComboBox") == 0;
}

// The window's rectangle in its parent's client coordinates.
RECT PlacedRect(HWND Window)
{
    RECT Rect{};
    GetWindowRect(Window, &Rect);
    // Both corners are mapped as two points; a window without WS_CHILD keeps its screen
    // coordinates.
    if (HWND Parent = GetParent(Window); Parent && (GetWindowLongA(Window, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(HWND_DESKTOP, Parent, reinterpret_cast<POINT*>(&Rect), 2);
    return Rect;
}

}  // namespace

TControl::TControl(TComponent* AOwner, TWinControl* AParent)
    : TComponent(AOwner), FImpl(std::make_unique<TImpl>()), FParent(AParent)
{
}

TControl::~TControl()
{
    // The window may have gone already, for instance with its parent. Its handlers are removed
    // first because DestroyWindow sends messages while it runs.
    if (HWND Window = FImpl->Window; Window && IsWindow(Window)) {
        detail::ForgetWindow(Window);
        detail::RemoveChildHandlers(Window);
        DestroyWindow(Window);
    }
    if (FImpl->OwnFont)
        DeleteObject(FImpl->OwnFont);
}

void TControl::SetWidget(TNativeWidget* Widget)
{
    FImpl->Window = Hwnd(Widget);
}

TNativeWidget* TControl::Handle() const
{
    HWND Window = FImpl->Window;
    return Window && IsWindow(Window) ? detail::NativeWidget(Window) : nullptr;
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    using detail::Scaled;
    // A combo box given height 21 is made 221 layout pixels high before scaling.
    if (HWND Window = Hwnd(Handle()))
        MoveWindow(Window, Scaled(ALeft), Scaled(ATop), Scaled(AWidth),
                   Scaled(AHeight + (IsComboBox(Window) ? kComboListHeight : 0)), TRUE);
}

// In layout pixels, as SetBounds takes them.
int TControl::Left() const { return Handle() ? detail::Unscaled(PlacedRect(Hwnd(Handle())).left) : 0; }
int TControl::Top() const { return Handle() ? detail::Unscaled(PlacedRect(Hwnd(Handle())).top) : 0; }
int TControl::Width() const
{
    if (!Handle())
        return 0;
    const RECT R = PlacedRect(Hwnd(Handle()));
    return detail::Unscaled(R.right - R.left);
}
int TControl::Height() const
{
    if (!Handle())
        return 0;
    const RECT R = PlacedRect(Hwnd(Handle()));
    return detail::Unscaled(R.bottom - R.top);
}

void TControl::SetEnabled(bool Value)
{
    // The value is stored first and read again when the call runs, so of several calls still
    // waiting each applies the latest value: false followed quickly by true ends enabled.
    FEnabled.store(Value);
    detail::RunOnMainThread(FImpl->Alive, [this] {
        if (HWND Window = Hwnd(Handle()))
            EnableWindow(Window, FEnabled.load());
    });
}

void TControl::SetVisible(bool Value)
{
    FVisible.store(Value);
    detail::RunOnMainThread(FImpl->Alive, [this] {
        if (HWND Window = Hwnd(Handle()))
            ShowWindow(Window, FVisible.load() ? SW_SHOW : SW_HIDE);
    });
}

void TControl::SetHint(const std::string& Value)
{
    FHint = Value;
    if (HWND Window = Hwnd(Handle()))
        detail::SetWindowHint(Window, FHint);
}

void TControl::SetFocus()
{
    // The global qualifier picks the Win32 function; the plain name would find this method.
    if (HWND Window = Hwnd(Handle()))
        ::SetFocus(Window);
}

}  // namespace vcl
