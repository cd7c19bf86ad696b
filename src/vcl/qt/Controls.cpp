/*
 * Ties a control to the Qt widget behind it. A derived constructor makes the widget and hands it
 * to SetWidget, which places it in the parent's client area; the other methods then look it up
 * through Handle and skip it once Qt has destroyed it. Enabled and visible state is stored first
 * and applied on the main thread, while bounds, hint and focus go to the widget directly.
 */
#include "vcl/Controls.h"

#include <QPointer>
#include <QWidget>

#include "vcl/qt/WidgetSupport.h"

namespace vcl {

struct TControl::TImpl {
    QPointer<QWidget> Widget;
};

TControl::TControl(TComponent* AOwner, TWinControl* AParent)
    : TComponent(AOwner), FImpl(std::make_unique<TImpl>()), FParent(AParent)
{
}

TControl::~TControl()
{
    // The pointer is null if a parent window has already destroyed the widget, so nothing is
    // deleted twice.
    delete FImpl->Widget.data();
}

void TControl::SetWidget(TNativeWidget* Handle)
{
    QWidget* Widget = QtWidget(Handle);
    FImpl->Widget = Widget;
    if (FParent && FParent->ClientHandle()) {
        Widget->setParent(QtWidget(FParent->ClientHandle()));
        // setParent leaves a widget hidden, so it has to be shown again here.
        Widget->show();
    }
}

TNativeWidget* TControl::Handle() const
{
    return NativeWidget(FImpl->Widget.data());
}

namespace {

QWidget* WidgetOf(const TControl& Control)
{
    return QtWidget(Control.Handle());
}

}  // namespace

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (QWidget* W = WidgetOf(*this))
        W->setGeometry(ALeft, ATop, AWidth, AHeight);
}

int TControl::Left() const { return Handle() ? WidgetOf(*this)->x() : 0; }
int TControl::Top() const { return Handle() ? WidgetOf(*this)->y() : 0; }
int TControl::Width() const { return Handle() ? WidgetOf(*this)->width() : 0; }
int TControl::Height() const { return Handle() ? WidgetOf(*this)->height() : 0; }

void TControl::SetEnabled(bool Value)
{
    FEnabled.store(Value);
    if (QWidget* W = WidgetOf(*this))
        detail::RunOnMainThread(W, [this] {
            // Looked up afresh because a queued call can run after the widget has gone; the flag
            // is also read only now, so the latest value wins.
            if (QWidget* W = WidgetOf(*this))
                W->setEnabled(FEnabled.load());
        });
}

void TControl::SetVisible(bool Value)
{
    FVisible.store(Value);
    if (QWidget* W = WidgetOf(*this))
        detail::RunOnMainThread(W, [this] {
            if (QWidget* W = WidgetOf(*this))
                W->setVisible(FVisible.load());
        });
}

void TControl::SetHint(const std::string& Value)
{
    FHint = Value;
    if (QWidget* W = WidgetOf(*this))
        W->setToolTip(detail::ToQString(Value));
}

void TControl::SetFocus()
{
    if (QWidget* W = WidgetOf(*this))
        W->setFocus();
}

}  // namespace vcl
