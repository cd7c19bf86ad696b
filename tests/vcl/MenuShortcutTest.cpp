// Menu items: a shortcut runs its item only when the item and every menu
// above it are enabled, visible or not.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "VclTestFixture.h"
#include "vcl/Menus.h"
#include "vcl/qt/QtHandles.h"

using namespace testsupport;

namespace {

// Builds a form with one menu item on F8 and checks when that item runs, counting handler calls in
// Runs. SetUp makes a fresh tree for each test; most tests then change item or menu state, send a
// key to the form, pump the event loop and read the counter. One test goes round the key and
// triggers the Qt action itself, with errors landing in the base fixture's Boxes.
class MenuTest : public VclTest {
protected:
    // Form / MainMenu / Commands / Start (F8), as the main window has it.
    void SetUp() override
    {
        VclTest::SetUp();
        Form = std::make_unique<vcl::TForm>(nullptr);
        Form->SetClientSize(200, 100);
        Menu = new vcl::TMainMenu(Form.get());
        Commands = new vcl::TMenuItem(Form.get());
        Commands->SetCaption("Commands");
        Start = new vcl::TMenuItem(Form.get());
        Start->SetCaption("Start Boot Sequence");
        Start->SetShortCut(vcl::VK_F8);
        Start->OnClick = [this](vcl::TObject*) { ++Runs; };
        Commands->Add(Start);
        Menu->Add(Commands);
        Form->SetMenu(Menu);
    }
    void TearDown() override
    {
        // The form goes while the base fixture's hooks are still set; the base then clears them.
        // The raw pointers below are not deleted here.
        Form.reset();
        VclTest::TearDown();
    }

    std::unique_ptr<vcl::TForm> Form;
    vcl::TMainMenu* Menu = nullptr;
    vcl::TMenuItem* Commands = nullptr;
    vcl::TMenuItem* Start = nullptr;
    int Runs = 0;
};

struct TShortcutCase {
    bool ItemEnabled, ItemVisible, MenuEnabled, MenuVisible;
    // The expected outcome: true means exactly one run.
    bool Runs;
};

TEST_F(MenuTest, ShortcutRunsOnlyWhenItemAndMenusAreEnabled)
{
    // The last column equals ItemEnabled && MenuEnabled in each row; the two visible flags vary
    // without changing it.
    const TShortcutCase Cases[] = {
        {true, true, true, true, true},
        {true, true, true, false, true},    // F8 with the Commands menu hidden
        {true, false, true, false, true},
        {false, true, true, true, false},   // F7, F9, F10 as shipped
        {true, true, false, false, false},  // F1 with the File menu disabled
        {true, true, false, true, false},
        {false, false, false, false, false},
    };
    for (const TShortcutCase& Case : Cases) {
        Start->SetEnabled(Case.ItemEnabled);
        Start->SetVisible(Case.ItemVisible);
        Commands->SetEnabled(Case.MenuEnabled);
        Commands->SetVisible(Case.MenuVisible);
        // The form is shared by all rows, so a count left from the row before would spoil this
        // one.
        Runs = 0;
        // Must succeed for the disabled rows too, so the result does not tell whether the item
        // ran; only Runs does.
        ASSERT_TRUE(SendShortcutKey(*Form, vcl::VK_F8));
        // Gives a late or a second run time to show up before the exact count is compared.
        PumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(Runs, Case.Runs ? 1 : 0)
            << "item enabled " << Case.ItemEnabled << " visible " << Case.ItemVisible
            << ", menu enabled " << Case.MenuEnabled << " visible " << Case.MenuVisible;
    }
}

TEST_F(MenuTest, OtherKeysAndRemovedShortcutsDoNothing)
{
    ASSERT_TRUE(SendShortcutKey(*Form, vcl::VK_F7));
    // Zero takes the shortcut off the item, so F8 now finds nothing, just as F7 did.
    Start->SetShortCut(0);
    ASSERT_TRUE(SendShortcutKey(*Form, vcl::VK_F8));
    PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(Runs, 0);
}

TEST_F(MenuTest, MenuShowsTheKeyAsTextAndRunsThroughTheErrorBox)
{
    QMenuBar* Bar = vcl::QtMenuBar(Menu->MenuBarHandle());
    ASSERT_EQ(Bar->actions().size(), 1);
    QAction* CommandsAction = Bar->actions().front();
    ASSERT_NE(CommandsAction->menu(), nullptr);
    QAction* StartAction = CommandsAction->menu()->actions().front();
    EXPECT_EQ(StartAction->text().toStdString(), "Start Boot Sequence\tF8");
    // The key is only text after the tab. A shortcut set on the action would give Qt a second
    // route to the same handler.
    EXPECT_TRUE(StartAction->shortcut().isEmpty());

    // Replaces the counting handler. The exception must not escape trigger(); the hook from the
    // base SetUp records its text instead of opening a box.
    Start->OnClick = [](vcl::TObject*) { throw vcl::Exception("port gone"); };
    StartAction->trigger();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].first, "port gone");
}

TEST_F(MenuTest, ItemDestroyedBeforeItsMenuLeavesNoShortcut)
{
    delete Start;
    Start = nullptr;
    // The deleted item has taken itself out of its parent, which would otherwise keep a dangling
    // pointer for the key search.
    EXPECT_EQ(Commands->Count(), 0);
    ASSERT_TRUE(SendShortcutKey(*Form, vcl::VK_F8));
    PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(Runs, 0);
}

}  // namespace
