/*
 * Implements forms as Qt main windows whose central widget holds the controls. A close request
 * from the window system, or Esc in a dialog, is routed to TForm::Close instead of being left to
 * Qt. ShowModal places the form over its owner, calls Show and runs a nested event loop until
 * SetModalResult stores a result and quits that loop. Changes of menu or client size end in
 * UpdateSize, which fits the window around its client area.
 */
#include "vcl/Forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>

#include "vcl/Menus.h"
#include "vcl/SysUtils.h"
#include "vcl/qt/WidgetSupport.h"
#include "vcl/qt/WindowPlacement.h"

namespace vcl {

namespace {

// The form's window: closing it from the window system (or with Esc, for a
// dialog) goes through TForm::Close, so that a modal form ends with mrCancel.
class TFormWindow : public QMainWindow {
public:
    explicit TFormWindow(TForm& Form) : FForm(Form) {}

protected:
    void closeEvent(QCloseEvent* Event) override
    {
        // Refusing the event keeps Qt from hiding the window by itself; Close decides what happens
        // to it.
        Event->ignore();
        detail::GuardedCall([this] { FForm.Close(); });
    }

    // Esc closes a dialog as its close box does; a key that a control has
    // not taken arrives here.
    void keyPressEvent(QKeyEvent* Event) override
    {
        if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier &&
            FForm.BorderStyle() == bsDialog) {
            Event->accept();
            detail::GuardedCall([this] { FForm.Close(); });
            return;
        }
        QMainWindow::keyPressEvent(Event);
    }

private:
    TForm& FForm;
};

}  // namespace

struct TForm::TImpl {
    QPointer<TFormWindow> Window;
    QPointer<QWidget> Client;
    // Points to a local of ShowModal, so it must be reset before that function returns.
    QEventLoop* ModalLoop = nullptr;  // set while ShowModal runs
};

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, nullptr), FImpl(std::make_unique<TImpl>())
{
    auto* Window = new TFormWindow(*this);
    auto* Client = new QWidget(Window);
    Window->setCentralWidget(Client);
    FImpl->Window = Window;
    FImpl->Client = Client;
    // The form has no parent control, so SetWidget just records the window and does not show it.
    SetWidget(NativeWidget(Window));
    SetVisible(false);
    UpdateWindowFlags();
}

TForm::~TForm()
{
    BeforeDestruction();
    // The controls go while the window still exists, then the window.
    DestroyComponents();
    // The owner need not be the application, hence the cast; it yields null for another owner or
    // none.
    if (auto* App = dynamic_cast<TApplication*>(Owner()))
        App->FormDestroyed(this);
}

TNativeWidget* TForm::ClientHandle() const
{
    // SetWidget parents the controls to this inner widget, so their coordinates start below the
    // menu bar.
    return NativeWidget(FImpl->Client.data());
}

std::string TForm::Caption() const
{
    return FImpl->Window ? detail::FromQString(FImpl->Window->windowTitle()) : std::string();
}

void TForm::SetCaption(const std::string& Value)
{
    if (FImpl->Window)
        FImpl->Window->setWindowTitle(detail::ToQString(Value));
}

void TForm::SetShowHint(bool Value)
{
    FShowHint = Value;
}

void TForm::SetBorderStyle(TFormBorderStyle Value)
{
    FBorderStyle = Value;
    UpdateWindowFlags();
}

void TForm::UpdateWindowFlags()
{
    if (!FImpl->Window)
        return;
    Qt::WindowFlags Flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (FBorderStyle == bsSingle)
        Flags |= Qt::Window | Qt::WindowMinimizeButtonHint;
    else
        Flags |= Qt::Dialog;
    // setWindowFlags hides a visible window, so its state is noted first and the window shown
    // again afterwards.
    const bool WasVisible = FImpl->Window->isVisible();
    FImpl->Window->setWindowFlags(Flags);
    if (WasVisible)
        FImpl->Window->show();
}

void TForm::SetClientSize(int AWidth, int AHeight)
{
    FClientWidth = AWidth;
    FClientHeight = AHeight;
    UpdateSize();
}

void TForm::UpdateSize()
{
    if (!FImpl->Client || !FImpl->Window)
        return;
    // The window takes exactly the size of its client area and menu bar.
    // (Not by the layout's fixed-size constraint: with it, Qt 6.4 no longer
    // lists a modal window as modal.)
    FImpl->Client->setFixedSize(FClientWidth, FClientHeight);
    // The layout caches its size hint; it is recalculated here so that sizeHint below counts the
    // new client size and menu bar.
    FImpl->Window->layout()->invalidate();
    FImpl->Window->layout()->activate();
    FImpl->Window->setFixedSize(FImpl->Window->sizeHint());
}

void TForm::SetSizeLimits(int MinWidth, int MaxWidth, int MinHeight, int MaxHeight)
{
    FMinWidth = MinWidth;
    FMaxWidth = MaxWidth;
    FMinHeight = MinHeight;
    FMaxHeight = MaxHeight;
}

void TForm::SetColor(TColor Value)
{
    if (!FImpl->Window)
        return;
    QPalette Palette = FImpl->Window->palette();
    // Red is in the low byte and blue in the third: 0xFF8000 gives red 0x00, green 0x80 and blue
    // 0xFF.
    Palette.setColor(QPalette::Window, QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF));
    FImpl->Window->setPalette(Palette);
    FImpl->Window->setAutoFillBackground(true);
}

void TForm::SetFont(const std::string& Name, int HeightPixels)
{
    if (!FImpl->Window)
        return;
    QFont Font(detail::ToQString(Name));
    Font.setPixelSize(HeightPixels);
    FImpl->Window->setFont(Font);
}

void TForm::SetMenu(TMainMenu* Menu)
{
    FMenu = Menu;
    if (!FImpl->Window)
        return;
    if (Menu) {
        // The menu learns its form first, which lets its items create their shortcuts on this
        // window. setMenuBar then passes ownership of the bar to the window.
        Menu->AttachTo(this);
        FImpl->Window->setMenuBar(QtMenuBar(Menu->MenuBarHandle()));
    }
    UpdateSize();
}

void TForm::Show()
{
    auto* Window = FImpl->Window.data();
    if (!Window)
        return;
    SetVisible(true);
    // Placed on the first showing only; later ones leave the window where the user moved it.
    if (!FPlaced) {
        FPlaced = true;
        UpdateSize();
        if (FPosition == poScreenCenter) {
            if (QScreen* Screen = QGuiApplication::primaryScreen()) {
                QRect Frame = Window->frameGeometry();
                Frame.moveCenter(Screen->availableGeometry().center());
                Window->move(Frame.topLeft());
            }
        }
    }
    Window->raise();
    Window->activateWindow();
    if (FActiveControl)
        FActiveControl->SetFocus();
}

void TForm::Hide()
{
    SetVisible(false);
}

int TForm::ShowModal()
{
    auto* Window = FImpl->Window.data();
    if (!Window)
        return mrCancel;
    // A second call while the first still runs would overwrite ModalLoop, so it is refused.
    if (FImpl->ModalLoop)
        throw Exception("Cannot make a visible window modal");
    // Clears the result of an earlier showing, which would otherwise end the loop below before it
    // starts.
    FModalResult = mrNone;
    Window->setWindowModality(Qt::ApplicationModal);
    if (QWidget* Owner = detail::OwnerWindow(Window)) {
        // Each showing opens centred over the window it belongs to, where
        // that window is now.
        if (!FPlaced) {
            // Set before Show is called, because Show would otherwise centre the form on the
            // screen and undo PlaceOver.
            FPlaced = true;
            UpdateSize();
        }
        detail::PlaceOver(Window, Owner);
    }
    Show();
    QEventLoop Loop;
    FImpl->ModalLoop = &Loop;
    // The result is tested before exec, so a form that gets one while being shown never enters the
    // loop.
    while (FModalResult == mrNone && FImpl->Window)
        Loop.exec();
    FImpl->ModalLoop = nullptr;
    if (FImpl->Window) {
        Hide();
        FImpl->Window->setWindowModality(Qt::NonModal);
    }
    // Still mrNone here means that the window was destroyed before a result was set; that counts
    // as cancelled.
    return FModalResult == mrNone ? mrCancel : FModalResult;
}

void TForm::SetModalResult(int Value)
{
    // Stored before the loop is told to quit, since ShowModal tests it as soon as exec returns.
    // Setting mrNone leaves the loop running.
    FModalResult = Value;
    if (Value != mrNone && FImpl->ModalLoop)
        FImpl->ModalLoop->quit();
}

bool TForm::InModalLoop() const
{
    return FImpl->ModalLoop != nullptr;
}

}  // namespace vcl
