#include "vcl/ComCtrls.h"

#include <algorithm>

#include "vcl/console/ConsoleObserver.h"
#include "vcl/console/ControlImpl.h"

namespace vcl {

namespace {

// Set while no form exists; read by any thread that sets a panel or a bar.
console::TObserver Observer;

}  // namespace

void console::SetObserver(TObserver Value)
{
    Observer = std::move(Value);
}

TProgressBar::TProgressBar(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent) {}

void TProgressBar::SetPosition(int Value)
{
    FPosition.store(std::clamp(Value, FMin, FMax));
    if (Observer.Progress)
        Observer.Progress(FormOf(this), FPosition.load());
}

void TProgressBar::Apply()
{
    FPosition.store(std::clamp(FPosition.load(), FMin, FMax));
}

TStatusPanel::TStatusPanel(TNativeWidget* Panel, int Index, std::string Text)
    : FPanel(Panel), FIndex(Index), FText(std::move(Text))
{
}

TStatusPanel::~TStatusPanel() = default;

// The panel's "paint" is the observer, told from the thread that set the
// text: there is no window to paint on the main thread.
void TStatusPanel::QueueRepaint()
{
    Repaint();
}

void TStatusPanel::Repaint()
{
    std::string Shown;
    {
        std::lock_guard Lock(FMutex);
        FRepaintQueued = false;
        Shown = FText;
    }
    if (Observer.PanelText)
        Observer.PanelText(FormOf(ControlOf(FPanel)), FIndex, Shown);
}

TStatusPanel& TStatusPanels::Add(int, const std::string& Text)
{
    FPanels.push_back(std::make_unique<TStatusPanel>(FBar.Handle(), Count(), Text));
    return *FPanels.back();
}

TStatusBar::TStatusBar(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent), FPanels(*this) {}

TStatusBar::~TStatusBar() = default;

}  // namespace vcl
