// The "Com Port Selection" dialog, offscreen, over a COM register made by the
// test ($CORLITH_COMPORTS) whose links point at a real pty slave. The modal
// dialog is driven from a zero-time timer that runs inside its event loop.
#include "serial/SelFrm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "serial/Comms.h"
#include "support/TempFolder.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/SysUtils.h"
#include "vcl/qt/QtHandles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only a bound for a broken test: a dialog that the test's step did not end
// is closed so that the run goes on (and the test fails).
constexpr auto kStuckDialogBound = 10s;

// Each test gets its own folder, pty, port and form. The environment variable and the message hook
// belong to the whole process, so TearDown takes them back; otherwise the next test would see this
// one's ports or call into a dead fixture.
class SelFrmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Root.empty());
        for (const char* Dir : {"comports", "sys", "dev"})
            fs::create_directories(Root / Dir);
        ::setenv("CORLITH_COMPORTS", (Root / "comports").c_str(), 1);
        // The master stays open for the whole test, because on Linux the slave path that the COM
        // links point at exists only as long as it does. O_NOCTTY keeps the pty from becoming the
        // process's controlling terminal.
        Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(Master, 0);
        ASSERT_EQ(::grantpt(Master), 0);
        ASSERT_EQ(::unlockpt(Master), 0);
        // ptsname returns a buffer that its next call may overwrite, so the name is copied into a
        // string here.
        Slave = ::ptsname(Master);

        Port = std::make_unique<serial::TComPort>(nullptr);
        Form = std::make_unique<serial::TForm2>(nullptr);
        Form->SetComPort(Port.get());
        // The machine's own ttyS ports stay out: empty sysfs and dev folders.
        platform::TPortListSources Sources;
        Sources.SysClassTty = (Root / "sys").string();
        Sources.DevFolder = (Root / "dev").string();
        Form->SetPortListSources(Sources);
        // The hook stands in for the message box: it records text and type and answers mrOk at
        // once, so no test waits for a user.
        vcl::SetMessageDlgHook([this](const std::string& Msg, vcl::TMsgDlgType Type) {
            Messages.push_back(Msg);
            MessageTypes.push_back(Type);
            return vcl::mrOk;
        });
    }

    void TearDown() override
    {
        // The hook captures this fixture and must be gone before the fixture is.
        vcl::SetMessageDlgHook({});
        // The form was given a raw pointer to the port, so it is destroyed first.
        Form.reset();
        Port.reset();
        ::unsetenv("CORLITH_COMPORTS");
        // gtest runs TearDown also after a failed ASSERT in SetUp; Master is then still -1 if the
        // pty was never opened.
        if (Master >= 0)
            ::close(Master);
    }

    // Makes the link COM<Number> without padding: Register(3) creates COM3, which the dialog lists
    // as COM03. Without a target the link leads to the pty slave, so several numbers can share one
    // device. A number can be registered once per test, since create_symlink throws when the name
    // is taken.
    void Register(int Number, const std::string& Target = {})
    {
        fs::create_symlink(Target.empty() ? Slave : Target, Root / "comports" / ("COM" + std::to_string(Number)));
    }

    // Runs ShowPropForm; WhileShown runs inside the modal loop and must end
    // the dialog.
    void RunDialog(std::function<void()> WhileShown)
    {
        bool Ran = false;
        // Queued before the dialog exists, the step can fire only once an event loop runs, which
        // is the modal loop that ShowPropForm starts below.
        QTimer::singleShot(0, [&] {
            Ran = true;
            WhileShown();
        });
        QTimer Guard;
        Guard.setSingleShot(true);
        QObject::connect(&Guard, &QTimer::timeout, [this] { Form->SetModalResult(vcl::mrCancel); });
        Guard.start(kStuckDialogBound);
        // An exception raised by the dialog passes straight through here and skips both checks
        // below; OkWithNoEntryRaisesTheConversionError depends on that. Guard is a local, so its
        // timer stops on that way out too.
        Form->ShowPropForm();
        EXPECT_TRUE(Ran) << "the dialog was not shown";
        // A single-shot timer is inactive once it has fired, so an active Guard means that the
        // step itself ended the dialog.
        EXPECT_TRUE(Guard.isActive()) << "the dialog was left open";
    }

    // Clicks the real Qt button, so the test covers the path from the widget to the form's handler
    // as well.
    void ClickOk() { qobject_cast<QPushButton*>(vcl::QtWidget(Form->Button1->Handle()))->click(); }
    // Closes the top-level window around the form's widget, as the close box in the title bar
    // does, without setting a modal result by hand.
    void CloseBox() { vcl::QtWidget(Form->Handle())->window()->close(); }

    testing_support::TTempFolder Temp{"corlith-selfrm"};
    // Refers into Temp, which therefore has to be declared before it.
    const fs::path& Root = Temp.Path();
    int Master = -1;
    std::string Slave;
    std::unique_ptr<serial::TComPort> Port;
    std::unique_ptr<serial::TForm2> Form;
    std::vector<std::string> Messages;
    std::vector<vcl::TMsgDlgType> MessageTypes;
};

// Calls the listing function directly, without the dialog. Two-digit padding makes text order
// agree with number order: unpadded, COM10 would sort before COM3. The "stale" entry shows that
// old content is dropped, and Devices[i] must belong to List item i, hence /dev/null first for
// COM01.
TEST_F(SelFrmTest, ListIsWidenedAndSortedWithTheDeviceOfEachEntry)
{
    Register(3);
    Register(1, "/dev/null");
    Register(10);
    Register(12);
    vcl::TStringList List;
    List.Add("stale");
    std::vector<std::string> Devices;
    serial::ListSerialPorts(List, Devices, {"", (Root / "sys").string(), (Root / "dev").string()});
    EXPECT_EQ(List.Items(), (std::vector<std::string>{"COM01", "COM03", "COM10", "COM12"}));
    EXPECT_EQ(Devices, (std::vector<std::string>{"/dev/null", Slave, Slave, Slave}));
}

TEST_F(SelFrmTest, FormLayout)
{
    EXPECT_EQ(Form->Caption(), "Com Port Selection");
    EXPECT_EQ(Form->BorderStyle(), vcl::bsDialog);
    EXPECT_EQ(Form->ClientWidth(), 241);
    EXPECT_EQ(Form->ClientHeight(), 189);
    // Each row holds left, top, width and height, in that order.
    const std::vector<std::pair<vcl::TControl*, std::vector<int>>> Bounds = {
        {Form->ComboBox1, {56, 24, 113, 21}}, {Form->ComboBox2, {56, 80, 113, 21}},
        {Form->Button1, {72, 136, 81, 25}}};
    for (const auto& [Control, Want] : Bounds)
        EXPECT_EQ((std::vector<int>{Control->Left(), Control->Top(), Control->Width(), Control->Height()}), Want);
    EXPECT_EQ(Form->ComboBox1->Style(), vcl::csDropDownList);
    EXPECT_EQ(Form->ComboBox2->Style(), vcl::csDropDownList);
    // The order matters to the choice tests below: BaudIndex 0 means 4800 and 1 means 38400.
    EXPECT_EQ(Form->ComboBox2->Items(), (std::vector<std::string>{"4800", "38400"}));
    EXPECT_EQ(Form->Button1->Caption(), "OK");
}

TEST_F(SelFrmTest, EntriesShowTheirDeviceAsTooltip)
{
    Register(1, "/dev/null");
    Register(3);
    std::vector<std::string> Tips;
    RunDialog([&] {
        // If the handle is not a QComboBox the cast gives null, the loop is skipped and the test
        // fails on empty Tips instead of crashing.
        auto* Combo = qobject_cast<QComboBox*>(vcl::QtWidget(Form->ComboBox1->Handle()));
        for (int I = 0; Combo && I < Combo->count(); ++I)
            Tips.push_back(Combo->itemData(I, Qt::ToolTipRole).toString().toStdString());
        CloseBox();
    });
    EXPECT_EQ(Tips, (std::vector<std::string>{"/dev/null", Slave}));
}

// Port values count from 0 and entries from 1, so COM3 (value 2) must select "COM03". COM2 has
// value 1, which is also the list position of COM03; expecting an empty text there proves that the
// match goes by number and not by position.
TEST_F(SelFrmTest, CurrentPortIsPreselectedByNumberOnly)
{
    Register(1);
    Register(3);
    // Port (0-based) -> the entry shown when the dialog opens.
    const std::vector<std::pair<serial::TPortType, std::string>> Cases = {
        {serial::COM1, "COM01"}, {serial::COM2, ""}, {serial::COM3, "COM03"}, {serial::COM8, ""}};
    for (const auto& [Current, Shown] : Cases) {
        Port->SetPort(Current);
        // Differs from the empty text of a box without a selection, so a step that never ran
        // cannot pass for one.
        std::string Text = "unset";
        RunDialog([&] {
            Text = Form->ComboBox1->Text();
            // OK with nothing selected raises; the close box then.
            if (Text.empty())
                CloseBox();
            else
                ClickOk();
        });
        EXPECT_EQ(Text, Shown) << "Port " << int(Current);
        if (!Shown.empty()) {
            EXPECT_EQ(Port->Port(), Current) << "OK without a change keeps the port";
        }
    }
}

TEST_F(SelFrmTest, OkButtonHasTheFocusWhenShown)
{
    Register(2);
    bool Focused = false;
    RunDialog([&] {
        // The window's focus child (offscreen windows are never active).
        Focused = vcl::QtWidget(Form->Handle())->window()->focusWidget() == vcl::QtWidget(Form->Button1->Handle());
        CloseBox();
    });
    EXPECT_TRUE(Focused);
}

// The port is put on 38400 first to show that the baud box does not follow it, and that closing
// the dialog does not write the box's 4800 back to the port.
TEST_F(SelFrmTest, BaudListAlwaysOpensOn4800)
{
    Register(2);
    Port->SetBaudRate(serial::br38400);
    std::string Baud;
    RunDialog([&] {
        Baud = Form->ComboBox2->Text();
        CloseBox();
    });
    EXPECT_EQ(Baud, "4800");
    EXPECT_EQ(Port->BaudRate(), serial::br38400);
}

// One use of the dialog: what the user picks and how it ends, and what the
// port holds afterwards (it starts at COM2, 4800 baud).
struct TChoice {
    // Also becomes the last part of the gtest name, so it must be unique and use only letters,
    // digits and underscores.
    const char* Name;
    std::string Entry;  // empty: leave the port list alone
    // Index into the baud list: 0 is 4800, 1 is 38400.
    int BaudIndex;
    // The two Esc ends differ in the widget that gets the key: it has to close the dialog from the
    // port list as well as from the button.
    enum TEnd { ByOk, ByCloseBox, ByEscOnButton, ByEscOnPortList } End;
    serial::TPortType Port;
    serial::TBaudRate Baud;
    std::string Message;  // the information box, if any
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of TChoice;
// without it a failing case is reported as raw bytes.
void PrintTo(const TChoice& C, std::ostream* Out)
{
    *Out << C.Name;
}

class SelFrmChoiceTest : public SelFrmTest, public ::testing::WithParamInterface<TChoice> {};

// The port starts at COM2, which is not among the registered numbers, so a COM2 found afterwards
// can only be the untouched start value and not something taken from the list.
TEST_P(SelFrmChoiceTest, StoresOnlyWhatOkConfirms)
{
    const TChoice& C = GetParam();
    for (int Number : {1, 3, 9, 10})
        Register(Number);
    Port->SetPort(serial::COM2);
    Port->SetBaudRate(serial::br4800);
    RunDialog([&] {
        if (!C.Entry.empty())
            Form->ComboBox1->SetText(C.Entry);
        // Set for the cancelling cases too: with index 1 a baud rate that leaked out without OK
        // would show up as 38400.
        Form->ComboBox2->SetItemIndex(C.BaudIndex);
        switch (C.End) {
        case TChoice::ByOk:
            ClickOk();
            break;
        case TChoice::ByCloseBox:
            CloseBox();
            break;
        case TChoice::ByEscOnButton:
            QTest::keyClick(vcl::QtWidget(Form->Button1->Handle()), Qt::Key_Escape);
            break;
        case TChoice::ByEscOnPortList:
            QTest::keyClick(vcl::QtWidget(Form->ComboBox1->Handle()), Qt::Key_Escape);
            break;
        }
    });
    EXPECT_EQ(Port->Port(), C.Port);
    EXPECT_EQ(Port->BaudRate(), C.Baud);
    // Choosing a port only stores its number; the dialog must not open it.
    EXPECT_FALSE(Port->Connected());
    if (C.Message.empty()) {
        EXPECT_TRUE(Messages.empty());
    } else {
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0], C.Message);
        EXPECT_EQ(MessageTypes[0], vcl::mtInformation);
    }
    EXPECT_FALSE(vcl::QtWidget(Form->Handle())->window()->isVisible());
}

// COM09 (value 8) is accepted while COM10 is listed but refused. In that case the box appears, the
// dialog still ends, and the baud rate picked with it is not stored either: the port stays at COM2
// and 4800.
INSTANTIATE_TEST_SUITE_P(
    Choices, SelFrmChoiceTest,
    ::testing::Values(
        TChoice{"Com03At38400", "COM03", 1, TChoice::ByOk, serial::COM3, serial::br38400, ""},
        TChoice{"Com09", "COM09", 0, TChoice::ByOk, static_cast<serial::TPortType>(8), serial::br4800, ""},
        TChoice{"Com01At4800", "COM01", 0, TChoice::ByOk, serial::COM1, serial::br4800, ""},
        TChoice{"Com10NotAvailable", "COM10", 1, TChoice::ByOk, serial::COM2, serial::br4800, "Port Not Available"},
        TChoice{"CloseBoxAfterAChoice", "COM03", 1, TChoice::ByCloseBox, serial::COM2, serial::br4800, ""},
        TChoice{"CloseBoxUntouched", "", 0, TChoice::ByCloseBox, serial::COM2, serial::br4800, ""},
        TChoice{"EscOnOkAfterAChoice", "COM03", 1, TChoice::ByEscOnButton, serial::COM2, serial::br4800, ""},
        TChoice{"EscOnPortListAfterAChoice", "COM09", 1, TChoice::ByEscOnPortList, serial::COM2, serial::br4800,
                ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SelFrmTest, OkWithNoEntryRaisesTheConversionError)
{
    // Empty register: nothing to select.
    Port->SetPort(serial::COM3);
    // The baud box opens on 4800, so a rate stored before the conversion failed would replace this
    // 38400 and be noticed.
    Port->SetBaudRate(serial::br38400);
    // Stays without a value when nothing is thrown, and then differs from any expected message.
    std::optional<std::string> Error;
    try {
        RunDialog([&] { ClickOk(); });
    } catch (const vcl::EConvertError& E) {
        Error = E.Message();
    }
    EXPECT_EQ(Error, "'' is not a valid integer value");
    EXPECT_EQ(Port->Port(), serial::COM3);
    EXPECT_EQ(Port->BaudRate(), serial::br38400);
    EXPECT_TRUE(Messages.empty());
}

// Uses one form for both showings and adds COM4 in between, so a list filled only once would miss
// COM04.
TEST_F(SelFrmTest, ListIsReadAgainEachTimeTheDialogIsShown)
{
    Register(1);
    std::vector<std::string> First, Second;
    RunDialog([&] {
        First = Form->ComboBox1->Items();
        CloseBox();
    });
    Register(4);
    RunDialog([&] {
        Second = Form->ComboBox1->Items();
        CloseBox();
    });
    EXPECT_EQ(First, (std::vector<std::string>{"COM01"}));
    EXPECT_EQ(Second, (std::vector<std::string>{"COM01", "COM04"}));
}

TEST_F(SelFrmTest, OpensCentredOverTheWindowItWasOpenedFromAndStaysAboveIt)
{
    // Two windows far apart, as on a flashing station (small enough that
    // the dialog over each fits on the offscreen screen).
    std::vector<std::unique_ptr<vcl::TForm>> Windows;
    // The first window spans x from 10 to 310 and the second starts at 470, so a dialog centred
    // over the wrong one is far outside the tolerance below.
    for (QPoint Where : {QPoint(10, 100), QPoint(470, 400)}) {
        Windows.push_back(std::make_unique<vcl::TForm>(nullptr));
        Windows.back()->SetClientSize(300, 150);
        vcl::QtWidget(Windows.back()->Handle())->move(Where);
        Windows.back()->Show();
    }
    for (auto& Owner : Windows) {
        QWidget* OwnerWindow = vcl::QtWidget(Owner->Handle());
        OwnerWindow->activateWindow();
        // Activation is asynchronous; the owner has to be active before the dialog opens, or the
        // test would not say which window it was opened from.
        ASSERT_TRUE(QTest::qWaitForWindowActive(OwnerWindow));
        QPoint Centre;
        QWindow* Above = nullptr;
        RunDialog([&] {
            QWidget* Dialog = vcl::QtWidget(Form->Handle())->window();
            Centre = Dialog->frameGeometry().center();
            // The transient parent is what tells the window system to keep the dialog above its
            // owner. windowHandle is null as long as a widget has no native window.
            Above = Dialog->windowHandle() ? Dialog->windowHandle()->transientParent() : nullptr;
            CloseBox();
        });
        const QPoint Expected = OwnerWindow->frameGeometry().center();
        // Halving odd sizes in whole pixels can move the centre by one on each axis, hence a total
        // of 2.
        EXPECT_LE((Centre - Expected).manhattanLength(), 2)
            << Centre.x() << "," << Centre.y() << " vs " << Expected.x() << "," << Expected.y();
        EXPECT_EQ(Above, OwnerWindow->windowHandle());
    }
}

}  // namespace
