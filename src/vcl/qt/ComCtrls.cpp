#include "vcl/ComCtrls.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "vcl/Thread.h"
#include "vcl/qt/WidgetSupport.h"

namespace vcl {

namespace {
using namespace std::chrono_literals;
// Longest a progress bar paint is held back: one frame of a 60 Hz display.
constexpr auto kProgressPaintFrame = 16ms;
}  // namespace

TProgressBar::TProgressBar(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent)
{
    auto* Bar = new QProgressBar;
    Bar->setTextVisible(false);
    Bar->setRange(FMin, FMax);
    Bar->setValue(0);
    SetWidget(NativeWidget(Bar));
}

void TProgressBar::SetPosition(int Value)
{
    FPosition.store(Value);
    if (QWidget* W = QtWidget(Handle()))
        detail::RunOnMainThread(W, [this] { Apply(); });
}

void TProgressBar::Apply()
{
    FPosition.store(std::clamp(FPosition.load(), FMin, FMax));
    if (auto* Bar = static_cast<QProgressBar*>(QtWidget(Handle()))) {
        // QProgressBar repaints at once inside setValue whenever the bar
        // grows visibly, and the position is set between a response and the
        // next request: the paint (a few hundred microseconds) would delay
        // every request. Paints are held back instead and done at most once
        // per display frame, with the latest position.
        if (Bar->updatesEnabled()) {
            Bar->setUpdatesEnabled(false);
            QTimer::singleShot(kProgressPaintFrame, Bar, [Bar] { Bar->setUpdatesEnabled(true); });
        }
        Bar->setRange(FMin, FMax);
        Bar->setValue(FPosition.load());
    }
}

TStatusPanel::TStatusPanel(TNativeWidget* Panel, int Index, std::string Text)
    : FPanel(Panel), FIndex(Index), FText(std::move(Text))
{
    static_cast<QLabel*>(QtWidget(FPanel))->setText(detail::ToQString(FText));
}

TStatusPanel::~TStatusPanel() = default;

void TStatusPanel::QueueRepaint()
{
    // Dropped by Qt when the label is destroyed first.
    QMetaObject::invokeMethod(static_cast<QLabel*>(QtWidget(FPanel)), [this] { Repaint(); }, Qt::QueuedConnection);
}

void TStatusPanel::Repaint()
{
    std::string Text;
    {
        std::lock_guard Lock(FMutex);
        FRepaintQueued = false;
        Text = FText;
    }
    static_cast<QLabel*>(QtWidget(FPanel))->setText(detail::ToQString(Text));
}

TStatusPanel& TStatusPanels::Add(int Width, const std::string& Text)
{
    auto* Bar = static_cast<QStatusBar*>(QtWidget(FBar.Handle()));
    auto* Label = new QLabel;
    Label->setFixedWidth(Width);
    Label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Never showMessage: it would hide the panels.
    Bar->addWidget(Label);
    FPanels.push_back(std::make_unique<TStatusPanel>(NativeWidget(Label), Count(), Text));
    return *FPanels.back();
}

TStatusBar::TStatusBar(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent), FPanels(*this)
{
    auto* Bar = new QStatusBar;
    Bar->setSizeGripEnabled(false);
    SetWidget(NativeWidget(Bar));
}

TStatusBar::~TStatusBar() = default;

}  // namespace vcl
