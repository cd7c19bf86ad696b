/*
 * Keeps a control's state beside the Qt widget that shows it. The widget arrives through
 * SetWidget, after construction, so bounds, hint and focus calls look it up through Handle and
 * skip the widget when there is none. Enabled and Visible are stored first, then applied through
 * RunOnMainThread.
 */
#include "vcl/Controls.h"

#include <QPointer>
#include <QWidget>

#include "vcl/WidgetSupport.h"

namespace vcl {

struct TControl::TImpl {
    // Turns null when Qt deletes the widget with its parent, which makes the destructor's delete a
    // no-op.
    QPointer<QWidget> Widget;
};

TControl::TControl(TComponent* AOwner, TWinControl* AParent)
    : TComponent(AOwner), FImpl(std::make_unique<TImpl>()), FParent(AParent)
{
}

TControl::~TControl()
{
    delete FImpl->Widget.data();
}

void TControl::SetWidget(QWidget* Widget)
{
    FImpl->Widget = Widget;
    if (FParent && FParent->ClientHandle()) {
        Widget->setParent(FParent->ClientHandle());
        // setParent hides the widget, so it must be shown again.
        Widget->show();
    }
}

QWidget* TControl::Handle() const
{
    return FImpl->Widget.data();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (QWidget* W = Handle())
        W->setGeometry(ALeft, ATop, AWidth, AHeight);
}

int TControl::Left() const { return Handle() ? Handle()->x() : 0; }
int TControl::Top() const { return Handle() ? Handle()->y() : 0; }
int TControl::Width() const { return Handle() ? Handle()->width() : 0; }
int TControl::Height() const { return Handle() ? Handle()->height() : 0; }

void TControl::SetEnabled(bool Value)
{
    FEnabled.store(Value);
    if (QWidget* W = Handle())
        detail::RunOnMainThread(W, [this] {
            // Looked up again, as the widget may be gone by now; loading the flag here applies the
            // newest value.
            if (QWidget* W = Handle())
                W->setEnabled(FEnabled.load());
        });
}

void TControl::SetVisible(bool Value)
{
    FVisible.store(Value);
    if (QWidget* W = Handle())
        detail::RunOnMainThread(W, [this] {
            if (QWidget* W = Handle())
                W->setVisible(FVisible.load());
        });
}

void TControl::SetHint(const std::string& Value)
{
    FHint = Value;
    if (QWidget* W = Handle())
        W->setToolTip(detail::ToQString(Value));
}

void TControl::SetFocus()
{
    if (QWidget* W = Handle())
        W->setFocus();
}

}  // namespace vcl
