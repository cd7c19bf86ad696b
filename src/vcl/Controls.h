// Visual controls: the base with bounds, enabled, visible and hint, and the
// container that other controls are placed on.
//
// Thread-safety: create, read and destroy controls on the main thread. The
// setters of Enabled and Visible may also be called from another thread: the
// value is stored at once and the widget is updated on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "vcl/Classes.h"

namespace vcl {

// The window-system object behind a control, opaque to the program: a widget
// on Qt, a window handle on Win32. Only the layer's backend (and its tests)
// look inside, through the backend's own header.
struct TNativeWidget;

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2;

// Colours as the toolkit stores them: 0x00BBGGRR.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clWhite = 0xFFFFFF;

class TWinControl;

class TControl : public TComponent {
public:
    // The control is placed on Parent's client area (nullptr: not placed).
    TControl(TComponent* AOwner, TWinControl* AParent);
    ~TControl() override;

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    bool Enabled() const { return FEnabled.load(); }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible.load(); }
    void SetVisible(bool Value);
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& Value);
    void SetFocus();

    TWinControl* Parent() const { return FParent; }
    // The window-system object behind the control; nullptr once the window
    // system has destroyed it with its parent.
    TNativeWidget* Handle() const;

    // The backend's own data of the control (defined by the backend).
    struct TImpl;
    TImpl& Impl() const { return *FImpl; }

protected:
    // Derived constructors create their widget and hand it over here; the
    // control destroys it on destruction unless the window system has done
    // so first.
    void SetWidget(TNativeWidget* Widget);

private:
    std::unique_ptr<TImpl> FImpl;
    TWinControl* FParent;
    std::atomic<bool> FEnabled{true};  // written by any thread; widget updated on main
    std::atomic<bool> FVisible{true};  // written by any thread; widget updated on main
    std::string FHint;
};

// A control that holds other controls on its client area.
class TWinControl : public TControl {
public:
    using TControl::TControl;
    // The widget that child controls are placed on.
    virtual TNativeWidget* ClientHandle() const { return Handle(); }
};

}  // namespace vcl
