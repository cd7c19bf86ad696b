#include "vcl/ExtCtrls.h"

#include <QFrame>
#include <QTimer>

#include "vcl/qt/WidgetSupport.h"

namespace vcl {

TBevel::TBevel(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent)
{
    auto* Frame = new QFrame;
    Frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetWidget(NativeWidget(Frame));
    SetShape(bsFrame, bsRaised);
    Frame->lower();
}

void TBevel::SetShape(TBevelShape Shape, TBevelStyle Style)
{
    if (auto* Frame = static_cast<QFrame*>(QtWidget(Handle())))
        Frame->setFrameStyle((Shape == bsFrame ? QFrame::Box : QFrame::Panel) |
                             (Style == bsRaised ? QFrame::Raised : QFrame::Sunken));
}

// Below this interval the timer keeps its time to the millisecond.
constexpr int kPreciseTimerBelowMs = 100;

struct TTimer::TImpl {
    QTimer Timer;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<TImpl>())
{
    QObject::connect(&FImpl->Timer, &QTimer::timeout, &FImpl->Timer, [this] {
        detail::GuardedCall([this] {
            if (OnTimer)
                OnTimer(this);
        });
    });
    Update();
}

TTimer::~TTimer() = default;

void TTimer::Update()
{
    // The handler is usually assigned after the timer is made, so the timer
    // runs when enabled and checks for a handler at each tick.
    detail::RunOnMainThread(&FImpl->Timer, [this] {
        QTimer& Timer = FImpl->Timer;
        const int Interval = FInterval.load();
        if (FEnabled.load() && Interval > 0) {
            Timer.setTimerType(Interval < kPreciseTimerBelowMs ? Qt::PreciseTimer : Qt::CoarseTimer);
            Timer.start(Interval);  // restarts the period, as the toolkit does
        } else {
            Timer.stop();
        }
    });
}

}  // namespace vcl
