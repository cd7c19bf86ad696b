#include "vcl/win32/ButtonHover.h"

#include <commctrl.h>

namespace vcl::detail {

namespace {

constexpr UINT_PTR kSubclassId = 1;

// Before the button sees a pointer move: unless its leave is watched
// already, it is watched from now on at the system's hover time, and the
// hover is posted to the button at once, as the system posts it. The button
// then finds the pointer tracked and asks for nothing more. One call down the
// chain per message: the subclasses below (a tool tip's) see every move.
LRESULT CALLBACK ButtonHoverProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR)
{
    if (Msg == WM_MOUSEMOVE) {
        TRACKMOUSEEVENT Query{sizeof Query, TME_QUERY, nullptr, 0};
        const bool Tracked = TrackMouseEvent(&Query) && Query.hwndTrack == Window && (Query.dwFlags & TME_LEAVE);
        if (!Tracked) {
            TRACKMOUSEEVENT Track{sizeof Track, TME_LEAVE, Window, HOVER_DEFAULT};
            if (TrackMouseEvent(&Track))
                PostMessageA(Window, WM_MOUSEHOVER, WParam, LParam);
        }
    } else if (Msg == WM_NCDESTROY) {
        RemoveWindowSubclass(Window, ButtonHoverProc, kSubclassId);
    }
    return DefSubclassProc(Window, Msg, WParam, LParam);
}

}  // namespace

void TrackButtonHoverCalmly(HWND Button)
{
    SetWindowSubclass(Button, ButtonHoverProc, kSubclassId, 0);
}

}  // namespace vcl::detail
