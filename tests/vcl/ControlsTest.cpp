// Controls: status panels written from another thread, combo box selection,
// progress bar range.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include <thread>

#include "VclTestFixture.h"
#include "vcl/ComCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/qt/QtHandles.h"

using namespace testsupport;

namespace {

class ControlsTest : public VclTest {
protected:
    // Has no owner, and lives longer than the controls a test puts on the stack. Those made with
    // new belong to it and are freed with it.
    vcl::TForm Form{nullptr};
};

// Finds a label by its place among the bar's QLabel children. Index matches the panel's only while
// the bar makes one label for each panel, in the panels' order.
QLabel* PanelLabel(vcl::TStatusBar& Bar, int Index)
{
    return vcl::QtWidget(Bar.Handle())->findChildren<QLabel*>().at(Index);
}

TEST_F(ControlsTest, StatusPanelTextFromAnotherThreadShowsOnTheMainThread)
{
    auto* Bar = new vcl::TStatusBar(&Form, &Form);
    Bar->Panels().Add(70, "COM:");
    Bar->Panels().Add(150, "Status:");
    EXPECT_EQ(PanelLabel(*Bar, 1)->text().toStdString(), "Status:");
    EXPECT_EQ(PanelLabel(*Bar, 0)->width(), 70);

    std::thread Worker([&] {
        // A burst of writes while the main thread sits in join and handles no events; only the
        // last text has to end up on the label.
        for (int I = 0; I < 100; ++I)
            Bar->Panels(0).SetText("COM: " + std::to_string(I));
        Bar->Panels(0).SetText("COM: busy");
    });
    // Joining without pumping shows that SetText doesn't wait for the main thread: if it did, both
    // threads would block here.
    Worker.join();
    EXPECT_EQ(Bar->Panels(0).Text(), "COM: busy");  // stored at once
    // The label itself changes only once the main thread handles its events, hence the pumping.
    EXPECT_TRUE(PumpUntil([&] { return PanelLabel(*Bar, 0)->text() == "COM: busy"; }));
    EXPECT_EQ(PanelLabel(*Bar, 1)->text().toStdString(), "Status:");

    Bar->Panels(1).SetText("Status: Command");  // main thread: shown at once
    EXPECT_EQ(PanelLabel(*Bar, 1)->text().toStdString(), "Status: Command");
}

TEST_F(ControlsTest, StatusPanelIndexOutsideTheListRaises)
{
    auto* Bar = new vcl::TStatusBar(&Form, &Form);
    Bar->Panels().Add(70, "COM:");
    // The two nearest misses: with one panel only index 0 is valid.
    for (int Index : {-1, 1})
        EXPECT_THROW(Bar->Panels(Index), vcl::Exception) << Index;
}

// Set is the index asked for; Index and Text are what the box has to report afterwards.
struct TComboCase {
    int Set;
    int Index;
    std::string Text;
};

TEST_F(ControlsTest, ComboBoxSelectionByIndex)
{
    vcl::TComboBox Combo(&Form, &Form);
    Combo.SetItems(std::vector<std::string>{"COM01", "COM03"});
    // A plain QComboBox selects its first item when filled; this one has to start without a
    // selection.
    EXPECT_EQ(Combo.ItemIndex(), -1);
    EXPECT_EQ(Combo.Text(), "");
    // With two items, 0 and 1 are valid. The first index past the end, a far one and -1 all have
    // to clear the selection.
    const TComboCase Cases[] = {
        {0, 0, "COM01"}, {1, 1, "COM03"}, {2, -1, ""}, {-1, -1, ""}, {99, -1, ""},
    };
    for (const TComboCase& Case : Cases) {
        // Selecting item 0 first makes sure there is a selection to clear. Without it, the -1
        // cases after the first would pass even if SetItemIndex did nothing.
        Combo.SetItemIndex(0);
        Combo.SetItemIndex(Case.Set);
        EXPECT_EQ(Combo.ItemIndex(), Case.Index) << Case.Set;
        EXPECT_EQ(Combo.Text(), Case.Text) << Case.Set;
    }
}

TEST_F(ControlsTest, ComboBoxItemsFromAStringListAndReplacedItemsClearTheSelection)
{
    vcl::TComboBox Combo(&Form, &Form);
    vcl::TStringList List;
    List.Add("4800");
    List.Add("38400");
    Combo.SetItems(List);
    Combo.SetItemIndex(1);
    EXPECT_EQ(Combo.Text(), "38400");
    // Item 1 was selected; new items drop the selection instead of moving it to one that remains.
    Combo.SetItems(std::vector<std::string>{"COM02"});
    EXPECT_EQ(Combo.Items(), std::vector<std::string>{"COM02"});
    EXPECT_EQ(Combo.ItemIndex(), -1);
    Combo.SetItemHint(0, "/dev/pts/3");
    // The hint is kept per item, in the role Qt reads for an item's tool tip.
    EXPECT_EQ(static_cast<QComboBox*>(vcl::QtWidget(Combo.Handle()))->itemData(0, Qt::ToolTipRole).toString().toStdString(),
              "/dev/pts/3");
}

TEST_F(ControlsTest, ComboBoxPickedByTheUserRunsOnClick)
{
    vcl::TComboBox Combo(&Form, &Form);
    Combo.SetItems(std::vector<std::string>{"4800", "38400"});
    int Clicks = 0;
    Combo.OnClick = [&](vcl::TObject*) { ++Clicks; };
    auto* Qt = static_cast<QComboBox*>(vcl::QtWidget(Combo.Handle()));
    Qt->setCurrentIndex(1);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so the signal is sent by
    // hand. One click in all means the index change and the signal aren't both counted.
    emit Qt->activated(1);
    EXPECT_EQ(Clicks, 1);
    EXPECT_EQ(Combo.Text(), "38400");
}

TEST_F(ControlsTest, EditableComboBoxTextIsTheEditText)
{
    vcl::TComboBox Combo(&Form, &Form, vcl::csDropDown);
    Combo.SetItems(std::vector<std::string>{"$0C0000", "$0E0000"});
    Combo.SetItemIndex(1);
    EXPECT_EQ(Combo.Text(), "$0E0000");
    Combo.SetText("$0D0000");
    EXPECT_EQ(Combo.Text(), "$0D0000");
    // The text typed matches no item, so the earlier selection of item 1 must not remain.
    EXPECT_EQ(Combo.ItemIndex(), -1);
}

TEST_F(ControlsTest, ProgressBarHoldsPositionInsideItsRange)
{
    vcl::TProgressBar Bar(&Form, &Form);
    auto* Qt = static_cast<QProgressBar*>(vcl::QtWidget(Bar.Handle()));
    // Values are held within 0 to 100. QProgressBar ignores a value outside its range, so an
    // unclamped -5 would leave the widget at the 100 of the case before.
    const std::pair<int, int> Cases[] = {{50, 50}, {100, 100}, {150, 100}, {-5, 0}};
    for (auto [Set, Expected] : Cases) {
        Bar.SetPosition(Set);
        EXPECT_EQ(Bar.Position(), Expected) << Set;
        EXPECT_EQ(Qt->value(), Expected) << Set;
    }
}

TEST_F(ControlsTest, ControlsArePlacedOnTheFormByTheirBounds)
{
    auto* Button = new vcl::TButton(&Form, &Form);
    Button->SetCaption("START");
    Button->SetBounds(160, 16, 249, 57);
    // The parent is the client area, not the window, so bounds count from below a menu bar.
    EXPECT_EQ(vcl::QtWidget(Button->Handle())->parentWidget(), vcl::QtWidget(Form.ClientHandle()));
    EXPECT_EQ(Button->Left(), 160);
    EXPECT_EQ(Button->Width(), 249);
    EXPECT_EQ(Button->Caption(), "START");
    Button->SetEnabled(false);
    EXPECT_FALSE(vcl::QtWidget(Button->Handle())->isEnabled());
}

}  // namespace
