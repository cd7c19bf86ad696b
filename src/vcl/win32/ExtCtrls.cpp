#include "vcl/ExtCtrls.h"

#include <map>

#include "vcl/win32/ControlImpl.h"
#include "vcl/win32/WinSupport.h"

namespace vcl {

using detail::Hwnd;

TBevel::TBevel(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent)
{
    // An owner-drawn static: it takes no mouse input, and it lies below the
    // controls placed on it.
    HWND Window = detail::CreateChildWindow(AParent ? Hwnd(AParent->ClientHandle()) : nullptr, "STATIC",
                                            SS_OWNERDRAW);
    detail::SendToBack(Window);
    SetWidget(detail::NativeWidget(Window));
    SetShape(bsFrame, bsRaised);
}

void TBevel::SetShape(TBevelShape Shape, TBevelStyle Style)
{
    HWND Window = Hwnd(Handle());
    if (!Window)
        return;
    const UINT Edge = Shape == bsFrame ? (Style == bsRaised ? EDGE_BUMP : EDGE_ETCHED)
                                       : (Style == bsRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER);
    detail::SetChildHandlers(Window, {{}, [Edge](const DRAWITEMSTRUCT& Item) {
                                          RECT Rect = Item.rcItem;
                                          // The inside in the parent's colour: the
                                          // parent does not paint under a child.
                                          auto Brush = reinterpret_cast<HBRUSH>(SendMessageA(
                                              GetParent(Item.hwndItem), WM_CTLCOLORSTATIC,
                                              reinterpret_cast<WPARAM>(Item.hDC),
                                              reinterpret_cast<LPARAM>(Item.hwndItem)));
                                          FillRect(Item.hDC, &Rect, Brush ? Brush : GetSysColorBrush(COLOR_BTNFACE));
                                          DrawEdge(Item.hDC, &Rect, Edge, BF_RECT);
                                      }});
    InvalidateRect(Window, nullptr, TRUE);
}

namespace {

// The running timers by their identifier on the utility window; main
// thread only.
std::map<UINT_PTR, TTimer*>& RunningTimers()
{
    static std::map<UINT_PTR, TTimer*> Timers;
    return Timers;
}

UINT_PTR NextTimerId = 1;  // main thread only

}  // namespace

struct TTimer::TImpl {
    UINT_PTR Id = 0;  // 0: not running
    std::shared_ptr<int> Alive = std::make_shared<int>(0);

    static void CALLBACK Tick(HWND, UINT, UINT_PTR Id, DWORD)
    {
        auto& Timers = RunningTimers();
        auto It = Timers.find(Id);
        if (It == Timers.end())
            return;
        TTimer* Timer = It->second;
        detail::GuardedCall([Timer] {
            if (Timer->OnTimer)
                Timer->OnTimer(Timer);
        });
    }

    void Stop()
    {
        if (!Id)
            return;
        KillTimer(detail::UtilityWindow(), Id);
        RunningTimers().erase(Id);
        Id = 0;
    }
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<TImpl>())
{
    Update();
}

TTimer::~TTimer()
{
    FImpl->Stop();
}

void TTimer::Update()
{
    // The handler is usually assigned after the timer is made, so the timer
    // runs when enabled and checks for a handler at each tick.
    detail::RunOnMainThread(FImpl->Alive, [this] {
        // Restarting begins a new period, as the toolkit does.
        FImpl->Stop();
        const int Interval = FInterval.load();
        if (!FEnabled.load() || Interval <= 0)
            return;
        const UINT_PTR Id = NextTimerId++;
        if (SetTimer(detail::UtilityWindow(), Id, static_cast<UINT>(Interval), &TImpl::Tick)) {
            FImpl->Id = Id;
            RunningTimers()[Id] = this;
        }
    });
}

}  // namespace vcl
