// What the progress bar and the status bar keep apart from the window
// system: the bar's range, the panels' list and text, and when a panel is
// repainted. Built into the
// toolkit layer of every backend.
#include <algorithm>

#include "vcl/ComCtrls.h"
#include "vcl/SysUtils.h"
#include "vcl/Thread.h"

namespace vcl {

void TProgressBar::SetMin(int Value)
{
    FMin = Value;
    FMax = std::max(FMax, FMin);
    Apply();
}

void TProgressBar::SetMax(int Value)
{
    FMax = Value;
    FMin = std::min(FMin, FMax);
    Apply();
}

void TStatusPanel::SetText(const std::string& Value)
{
    {
        std::lock_guard Lock(FMutex);
        FText = Value;
        if (!IsMainThread()) {
            // One repaint in flight is enough: it shows the latest text.
            if (FRepaintQueued)
                return;
            FRepaintQueued = true;
        }
    }
    if (IsMainThread()) {
        Repaint();
        return;
    }
    QueueRepaint();
}

std::string TStatusPanel::Text() const
{
    std::lock_guard Lock(FMutex);
    return FText;
}

TStatusPanel& TStatusPanels::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
    return *FPanels[static_cast<size_t>(Index)];
}

}  // namespace vcl
