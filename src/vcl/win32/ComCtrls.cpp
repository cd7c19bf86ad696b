#include "vcl/ComCtrls.h"

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>

#include "vcl/Thread.h"
#include "vcl/win32/ControlImpl.h"
#include "vcl/win32/WinSupport.h"

namespace vcl {

using detail::Hwnd;

namespace {

HWND ParentWindow(TWinControl* Parent)
{
    return Parent ? Hwnd(Parent->ClientHandle()) : nullptr;
}

// The background colour the parent gives its controls (the form's colour).
COLORREF ParentColor(HWND Child)
{
    HWND Parent = GetParent(Child);
    HDC Dc = GetDC(Child);
    SendMessageA(Parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(Dc), reinterpret_cast<LPARAM>(Child));
    const COLORREF Color = GetBkColor(Dc);
    ReleaseDC(Child, Dc);
    return Color;
}

}  // namespace

TProgressBar::TProgressBar(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent)
{
    HWND Bar = detail::CreateChildWindow(ParentWindow(AParent), PROGRESS_CLASSA, PBS_SMOOTH);
    SendMessageA(Bar, PBM_SETRANGE32, static_cast<WPARAM>(FMin), FMax);
    SendMessageA(Bar, PBM_SETPOS, 0, 0);
    SetWidget(detail::NativeWidget(Bar));
}

void TProgressBar::SetPosition(int Value)
{
    FPosition.store(Value);
    // The bar moves once the handler under way has returned: the program
    // sets the position between a response and the next request, and the
    // bar paints at once when it moves (Wine's does so inside the call),
    // which would delay every request. One update in flight shows the
    // latest position.
    if (Impl().UpdateQueued.exchange(true))
        return;
    detail::PostToMainThread(Impl().Alive, [this] {
        Impl().UpdateQueued.store(false);
        Apply();
    });
}

void TProgressBar::Apply()
{
    FPosition.store(std::clamp(FPosition.load(), FMin, FMax));
    if (HWND Bar = Hwnd(Handle())) {
        SendMessageA(Bar, PBM_SETRANGE32, static_cast<WPARAM>(FMin), FMax);
        SendMessageA(Bar, PBM_SETPOS, static_cast<WPARAM>(FPosition.load()), 0);
    }
}

TStatusPanel::TStatusPanel(TNativeWidget* Panel, int Index, std::string Text)
    : FPanel(Panel), FIndex(Index), FText(std::move(Text))
{
    Repaint();
}

TStatusPanel::~TStatusPanel() = default;

void TStatusPanel::QueueRepaint()
{
    detail::RunOnMainThread(std::weak_ptr<TStatusPanel*>(FSelf), [this] { Repaint(); });
}

void TStatusPanel::Repaint()
{
    std::string Text;
    {
        std::lock_guard Lock(FMutex);
        FRepaintQueued = false;
        Text = FText;
    }
    HWND Bar = Hwnd(FPanel);
    if (Bar && IsWindow(Bar))
        SendMessageA(Bar, SB_SETTEXTA, static_cast<WPARAM>(FIndex), reinterpret_cast<LPARAM>(Text.c_str()));
}

TStatusPanel& TStatusPanels::Add(int Width, const std::string& Text)
{
    HWND Bar = Hwnd(FBar.Handle());
    // Each part's right edge; the bar beyond the last panel stays empty.
    const int Existing = Count();
    std::vector<int> Edges(static_cast<size_t>(Existing) + 1, 0);
    if (Existing > 0)
        SendMessageA(Bar, SB_GETPARTS, static_cast<WPARAM>(Existing), reinterpret_cast<LPARAM>(Edges.data()));
    Edges.back() = (Existing > 0 ? Edges[static_cast<size_t>(Existing) - 1] : 0) + detail::Scaled(Width);
    SendMessageA(Bar, SB_SETPARTS, Edges.size(), reinterpret_cast<LPARAM>(Edges.data()));
    FPanels.push_back(std::make_unique<TStatusPanel>(FBar.Handle(), Count(), Text));
    return *FPanels.back();
}

TStatusBar::TStatusBar(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent), FPanels(*this)
{
    // Placed by its bounds, not aligned to the window's edge; no size grip.
    HWND Bar = detail::CreateChildWindow(ParentWindow(AParent), STATUSCLASSNAMEA,
                                         CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER);
    // In the parent's colour, each panel sunken into it, also where visual
    // styles are on (they would draw one flat strip): no style applies to
    // the class list " " (Wine ignores an empty one).
    SetWindowTheme(Bar, L" ", L" ");
    SendMessageA(Bar, SB_SETBKCOLOR, 0, static_cast<LPARAM>(ParentColor(Bar)));
    SetWidget(detail::NativeWidget(Bar));
}

TStatusBar::~TStatusBar() = default;

}  // namespace vcl
