// Bevel and timer.
#pragma once

#include <atomic>
#include <memory>

#include "vcl/Controls.h"

namespace vcl {

enum TBevelShape { bsBox, bsFrame };
enum TBevelStyle { bsLowered, bsRaised };

// A decorative frame; it takes no mouse input. Frame shape, raised, by
// default.
class TBevel : public TControl {
public:
    TBevel(TComponent* AOwner, TWinControl* AParent);
    void SetShape(TBevelShape Shape, TBevelStyle Style);
};

// Runs OnTimer every Interval ms on the main thread while Enabled, an
// interval above 0 and a handler are set (1000 ms, enabled, by default).
// Exceptions from OnTimer go to the application's handler. Enabled and
// Interval may be set from any thread: the timer itself is started and
// stopped on the main thread.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    bool Enabled() const { return FEnabled.load(); }
    void SetEnabled(bool Value);
    int Interval() const { return FInterval.load(); }
    void SetInterval(int Milliseconds);

    TNotifyEvent OnTimer;

private:
    void Update();

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    std::atomic<bool> FEnabled{true};    // written by any thread; applied on main
    std::atomic<int> FInterval{1000};    // written by any thread; applied on main
};

}  // namespace vcl
