// What a timer keeps apart from the window system: its settings, each of
// which restarts it. Built into the toolkit layer of every backend.
#include "vcl/ExtCtrls.h"

namespace vcl {

void TTimer::SetEnabled(bool Value)
{
    FEnabled.store(Value);
    Update();
}

void TTimer::SetInterval(int Milliseconds)
{
    FInterval.store(Milliseconds);
    Update();
}

}  // namespace vcl
