#include "vcl/ExtCtrls.h"

#include "vcl/console/MainLoop.h"

namespace vcl {

TBevel::TBevel(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent) {}

void TBevel::SetShape(TBevelShape, TBevelStyle) {}

struct TTimer::TImpl {
    uint64_t Id = 0;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<TImpl>())
{
    // The handler is usually assigned after the timer is made: the tick
    // checks for one each time.
    FImpl->Id = console::AddTimer([this] {
        if (OnTimer)
            OnTimer(this);
    });
    Update();
}

TTimer::~TTimer()
{
    console::RemoveTimer(FImpl->Id);
}

void TTimer::Update()
{
    // Restarts the period, as the toolkit does.
    console::ScheduleTimer(FImpl->Id, FEnabled.load() ? FInterval.load() : 0);
}

}  // namespace vcl
