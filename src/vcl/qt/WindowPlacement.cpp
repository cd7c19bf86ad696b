#include "vcl/qt/WindowPlacement.h"

#include <algorithm>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "vcl/Forms.h"
#include "vcl/qt/QtHandles.h"

namespace vcl::detail {

namespace {

bool Usable(const QWidget* Window, const QWidget* Self)
{
    return Window && Window != Self && Window->isVisible();
}

}  // namespace

QWidget* OwnerWindow(const QWidget* Self)
{
    if (QWidget* Modal = QApplication::activeModalWidget(); Usable(Modal, Self))
        return Modal;
    if (QWidget* Active = QApplication::activeWindow(); Usable(Active, Self))
        return Active;
    if (TForm* Main = Application ? Application->MainForm() : nullptr) {
        QWidget* Window = QtWidget(Main->Handle());
        if (Usable(Window, Self))
            return Window->window();
    }
    return nullptr;
}

void PlaceOver(QWidget* Window, QWidget* Owner)
{
    if (!Window || !Owner)
        return;
    Owner = Owner->window();
    // The native windows are made first: the frame size is known then where
    // the window system reports it before mapping, and the transient parent
    // is in place before the window is first mapped.
    Window->winId();
    Owner->winId();
    QRect Frame = Window->frameGeometry();
    Frame.moveCenter(Owner->frameGeometry().center());
    if (QScreen* Screen = Owner->screen()) {
        // Keep the title bar on the screen when the owner is near an edge.
        const QRect Area = Screen->availableGeometry();
        Frame.moveLeft(std::max(Area.left(), std::min(Frame.left(), Area.right() - Frame.width() + 1)));
        Frame.moveTop(std::max(Area.top(), std::min(Frame.top(), Area.bottom() - Frame.height() + 1)));
    }
    Window->move(Frame.topLeft());
    if (QWindow* Handle = Window->windowHandle())
        Handle->setTransientParent(Owner->windowHandle());
}

}  // namespace vcl::detail
