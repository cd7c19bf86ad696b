// Boxes and modal forms open centred over the window they belong to and are
// kept above it: two windows far apart, each in turn the active one.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

#include "VclTestFixture.h"
#include "vcl/qt/QtHandles.h"

using namespace testsupport;

namespace {

// Opens modal windows while one of two distant forms is active and compares their place and
// transient parent with that form. ShownForm sets up the windows, Activate picks the owner,
// WhereModalOpens records the modal window while it is open and closes it, and ExpectOver judges
// the record afterwards. The order matters: the owner has to be active before the modal window
// opens, since that decides where it goes.
class WindowPlacementTest : public VclTest {
protected:
    struct TSeen {
        QPoint Centre;
        QWindow* TransientParent = nullptr;
        // Tells "no modal window appeared" apart from a window whose centre happens to be 0,0.
        bool Seen = false;
    };

    // A plain form of the given size whose window frame starts at Where.
    std::unique_ptr<vcl::TForm> ShownForm(QPoint Where)
    {
        auto Form = std::make_unique<vcl::TForm>(nullptr);
        Form->SetClientSize(240, 150);
        vcl::QtWidget(Form->Handle())->move(Where);
        Form->Show();
        // EXPECT rather than ASSERT, as googletest's ASSERT macros return without a value and this
        // function returns the form.
        EXPECT_TRUE(PumpUntil([&] { return vcl::QtWidget(Form->Handle())->isVisible(); }));
        return Form;
    }

    static bool Activate(vcl::TForm& Form)
    {
        QWidget* Window = vcl::QtWidget(Form.Handle());
        Window->activateWindow();
        // False when the window does not become active in time. Callers assert on it, since the
        // placement would otherwise be measured against the wrong owner.
        return QTest::qWaitForWindowActive(Window);
    }

    // Runs Open, which shows something modal; notes where the modal window
    // is and whose transient it is, then closes it with Close.
    static TSeen WhereModalOpens(const std::function<void()>& Open, const std::function<void(QWidget*)>& Close)
    {
        TSeen Seen;
        // Registered before Open, because Open does not return until the modal window is closed.
        // Seen is still alive when the callback writes to it for the same reason.
        WhenModal([&] {
            QWidget* Modal = QApplication::activeModalWidget();
            if (!Modal)
                return;
            Seen.Seen = true;
            // Position and parent are read before Close, while the window is still on screen.
            Seen.Centre = Modal->frameGeometry().center();
            // A widget without a native window has no handle; the null parent then fails the
            // comparison in ExpectOver.
            Seen.TransientParent = Modal->windowHandle() ? Modal->windowHandle()->transientParent() : nullptr;
            Close(Modal);
        });
        Open();
        return Seen;
    }

    static void ExpectOver(const TSeen& Seen, vcl::TForm& Owner)
    {
        ASSERT_TRUE(Seen.Seen);
        const QPoint Expected = vcl::QtWidget(Owner.Handle())->frameGeometry().center();
        // Allows for rounding of the centres: one pixel off on both axes gives a length of 2 and
        // passes, two and one give 3 and fail.
        EXPECT_LE((Seen.Centre - Expected).manhattanLength(), 2)
            << "centre " << Seen.Centre.x() << "," << Seen.Centre.y() << " owner centre " << Expected.x() << ","
            << Expected.y();
        // The transient parent is what makes the window system keep the modal window above its
        // owner.
        EXPECT_EQ(Seen.TransientParent, vcl::QtWidget(Owner.Handle())->windowHandle());
    }
};

TEST_F(WindowPlacementTest, ModalFormOpensCentredOverTheActiveWindowEachTime)
{
    auto Left = ShownForm({10, 10});
    auto Right = ShownForm({480, 380});
    vcl::TForm Dialog(nullptr);
    Dialog.SetBorderStyle(vcl::bsDialog);
    Dialog.SetClientSize(120, 80);
    // One dialog is opened three times. Going back to Right shows that place and parent are worked
    // out anew at each opening, not kept from the first or the last one.
    for (vcl::TForm* Owner : {Right.get(), Left.get(), Right.get()}) {
        ASSERT_TRUE(Activate(*Owner));
        // Closing the window without a button ends ShowModal with mrCancel.
        const TSeen Seen = WhereModalOpens([&] { EXPECT_EQ(Dialog.ShowModal(), vcl::mrCancel); },
                                           [](QWidget* Modal) { Modal->close(); });
        ExpectOver(Seen, *Owner);
    }
}

TEST_F(WindowPlacementTest, MessageBoxOpensCentredOverTheActiveWindow)
{
    // With the hook from SetUp in place, no window would open to be measured.
    vcl::SetMessageDlgHook(nullptr);  // the real box
    auto Left = ShownForm({10, 10});
    auto Right = ShownForm({480, 380});
    for (vcl::TForm* Owner : {Left.get(), Right.get()}) {
        ASSERT_TRUE(Activate(*Owner));
        const TSeen Seen = WhereModalOpens(
            [] { EXPECT_EQ(vcl::MessageDlg("System Programmed OK", vcl::mtInformation), vcl::mrOk); },
            [](QWidget* Modal) {
                if (auto* Box = qobject_cast<QMessageBox*>(Modal))
                    Box->button(QMessageBox::Ok)->click();
            });
        ExpectOver(Seen, *Owner);
    }
}

TEST_F(WindowPlacementTest, MessageBoxOfAnInactiveApplicationOpensOverTheMainForm)
{
    vcl::SetMessageDlgHook(nullptr);
    // A second visible window far from the main form, so a box centred over the wrong one is
    // caught.
    auto Other = ShownForm({10, 10});
    vcl::TForm* Main = nullptr;
    // Made through Application, unlike the other forms, so the base TearDown destroys it and the
    // test must not.
    vcl::Application->CreateForm(Main);
    Main->SetClientSize(240, 150);
    vcl::QtWidget(Main->Handle())->move(480, 380);
    Main->Show();
    ASSERT_TRUE(PumpUntil([&] { return vcl::QtWidget(Main->Handle())->isVisible(); }));
    QApplication::setActiveWindow(nullptr);  // the user works in another program
    // While a window still counts as active, the box could be placed over that one and the main
    // form case would go untested.
    ASSERT_TRUE(PumpUntil([] { return QApplication::activeWindow() == nullptr; }));
    const TSeen Seen = WhereModalOpens(
        [] { vcl::MessageDlg("System Program Fail", vcl::mtError); },
        [](QWidget* Modal) {
            if (auto* Box = qobject_cast<QMessageBox*>(Modal))
                Box->button(QMessageBox::Ok)->click();
        });
    ExpectOver(Seen, *Main);
}

}  // namespace
