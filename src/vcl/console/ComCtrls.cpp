#include "vcl/ComCtrls.h"

#include <algorithm>

#include "vcl/SysUtils.h"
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

std::string TStatusPanel::Text() const
{
    std::lock_guard Lock(FMutex);
    return FText;
}

void TStatusPanel::SetText(const std::string& Value)
{
    {
        std::lock_guard Lock(FMutex);
        FText = Value;
    }
    Repaint();
}

void TStatusPanel::Repaint()
{
    // The panel's "paint" is the observer, told from the thread that set
    // the text.
    if (Observer.PanelText)
        Observer.PanelText(FormOf(ControlOf(FPanel)), FIndex, Text());
}

TStatusPanel& TStatusPanels::Add(int, const std::string& Text)
{
    FPanels.push_back(std::make_unique<TStatusPanel>(FBar.Handle(), Count(), Text));
    return *FPanels.back();
}

TStatusPanel& TStatusPanels::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
    return *FPanels[static_cast<size_t>(Index)];
}

TStatusBar::TStatusBar(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent), FPanels(*this) {}

TStatusBar::~TStatusBar() = default;

}  // namespace vcl
