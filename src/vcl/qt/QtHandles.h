// The Qt objects behind the layer's opaque handles: for the Qt backend and
// for tests that look at the widgets.
#pragma once

class QMenuBar;
class QWidget;

namespace vcl {

struct TNativeMenu;
struct TNativeWidget;

inline QWidget* QtWidget(TNativeWidget* Handle)
{
    return reinterpret_cast<QWidget*>(Handle);
}

inline TNativeWidget* NativeWidget(QWidget* Widget)
{
    return reinterpret_cast<TNativeWidget*>(Widget);
}

inline QMenuBar* QtMenuBar(TNativeMenu* Handle)
{
    return reinterpret_cast<QMenuBar*>(Handle);
}

inline TNativeMenu* NativeMenu(QMenuBar* MenuBar)
{
    return reinterpret_cast<TNativeMenu*>(MenuBar);
}

}  // namespace vcl
