// Forms: fixed size and border icons, modal display and its result.
#include <QToolTip>
#include <QWidget>

#include <memory>

#include "VclTestFixture.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/qt/QtHandles.h"

using namespace testsupport;

namespace {

class FormTest : public VclTest {};

TEST_F(FormTest, SingleBorderFormHasFixedSizeAndNoMaximizeBox)
{
    vcl::TForm Form(nullptr);
    Form.SetBorderStyle(vcl::bsSingle);
    Form.SetClientSize(592, 151);
    auto* Menu = new vcl::TMainMenu(&Form);
    auto* Item = new vcl::TMenuItem(&Form);
    Item->SetCaption("Serial Port");
    Menu->Add(Item);
    Form.SetMenu(Menu);
    Form.Show();
    // Waits until the window is really up, so that the sizes below are those of a shown form with
    // its menu bar laid out.
    ASSERT_TRUE(PumpUntil([&] { return vcl::QtWidget(Form.Handle())->isVisible(); }));

    QWidget* Window = vcl::QtWidget(Form.Handle());
    const Qt::WindowFlags Flags = Window->windowFlags();
    EXPECT_FALSE(Flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(Flags & Qt::WindowSystemMenuHint);
    // Equal minimum and maximum sizes are what keeps a Qt window from being resized.
    EXPECT_EQ(Window->minimumSize(), Window->maximumSize());
    EXPECT_EQ(Form.ClientWidth(), 592);
    EXPECT_EQ(vcl::QtWidget(Form.ClientHandle())->size(), QSize(592, 151));
    // The menu bar is above the client area, not in it.
    EXPECT_GT(Window->height(), 151);

    // Tries to enlarge the window from code; the size limits have to hold here too, not only
    // against dragging the border.
    Window->resize(700, 250);
    // Lets pending resize and layout events run, so that a late change of size would be seen.
    PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(vcl::QtWidget(Form.ClientHandle())->size(), QSize(592, 151));
    EXPECT_EQ(Window->size(), Window->minimumSize());
}

TEST_F(FormTest, DialogBorderHasCloseBoxOnly)
{
    vcl::TForm Form(nullptr);
    Form.SetBorderStyle(vcl::bsDialog);
    Form.SetClientSize(241, 189);
    // Read without showing the form: the border style has to take effect on the widget before
    // that.
    const Qt::WindowFlags Flags = vcl::QtWidget(Form.Handle())->windowFlags();
    EXPECT_TRUE(Flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(Flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(Flags & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(vcl::QtWidget(Form.Handle())->minimumSize(), vcl::QtWidget(Form.Handle())->maximumSize());
}

TEST_F(FormTest, ModalResultFromButtonEndsShowModal)
{
    vcl::TForm Form(nullptr);
    auto* Ok = new vcl::TButton(&Form, &Form);
    Ok->OnClick = [&](vcl::TObject*) { Form.SetModalResult(vcl::mrOk); };
    // The click comes from inside the modal loop, where the handler's SetModalResult is what makes
    // ShowModal return.
    WhenModal([&] { vcl::QtWidget(Ok->Handle())->setFocus(); Ok->Click(); });
    EXPECT_EQ(Form.ShowModal(), vcl::mrOk);
    // The form is hidden, not destroyed, so it can still be asked for its state.
    EXPECT_FALSE(Form.Visible());
    EXPECT_FALSE(vcl::QtWidget(Form.Handle())->isVisible());
}

TEST_F(FormTest, ClosingModalWindowGivesCancel)
{
    vcl::TForm Form(nullptr);
    // Closes the window as its close box would. No handler sets a result, so mrCancel has to come
    // from the closing itself.
    WhenModal([&] { vcl::QtWidget(Form.Handle())->close(); });
    EXPECT_EQ(Form.ShowModal(), vcl::mrCancel);
    EXPECT_EQ(Form.ModalResult(), vcl::mrCancel);
}

// A hint shown over the main window when a modal form opens goes: a tip
// stays above every window, the form's too.
TEST_F(FormTest, HintGoesWhenAModalFormOpens)
{
    vcl::TForm Main(nullptr);
    auto* Start = new vcl::TButton(&Main, &Main);
    Start->SetHint("Start the upgrade");
    Main.Show();
    QWidget* Button = vcl::QtWidget(Start->Handle());
    // Shows the tip directly instead of waiting for the mouse to rest on the button. Qt hides the
    // tip when given an empty text, so the check below also fails if SetHint never reached the
    // widget.
    QToolTip::showText(Button->mapToGlobal(QPoint(4, 4)), Button->toolTip(), Button);
    ASSERT_TRUE(QToolTip::isVisible());
    vcl::TForm Dialog(nullptr);
    // Starts as true, so the test fails if the callback never runs.
    bool ShownInside = true;
    WhenModal([&] {
        // Looked at while the form is open; after ShowModal the tip could have gone for another
        // reason.
        ShownInside = QToolTip::isVisible();
        Dialog.SetModalResult(vcl::mrOk);
    });
    EXPECT_EQ(Dialog.ShowModal(), vcl::mrOk);
    EXPECT_FALSE(ShownInside);
}

TEST_F(FormTest, CaptionRoundTrips)
{
    vcl::TForm Form(nullptr);
    Form.SetCaption("Ortelan Corlith 2.07 b01");
    EXPECT_EQ(Form.Caption(), "Ortelan Corlith 2.07 b01");
    // The title is read from the widget too, since a form that merely stored its caption would
    // pass the check before.
    EXPECT_EQ(vcl::QtWidget(Form.Handle())->windowTitle().toStdString(), "Ortelan Corlith 2.07 b01");
}

}  // namespace
