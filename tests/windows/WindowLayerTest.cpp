// The toolkit layer's Win32 window pieces under Wine (on an X display): the
// form's size and border, the shortcut rule of the menus, deliveries from
// other threads while a modal box or form is open, the dialog keys (Return,
// Esc, Tab), the status bar's panels, hints over controls, where a box
// opens when its owner is minimized, and how a pointer resting on a button
// is watched.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/Thread.h"

// After the layer's headers: windows.h makes the key names macros.
#include <windows.h>
#include <commctrl.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for any step on a loaded machine under Wine.
constexpr auto kStepWait = 20s;

// The message of the system's own timers (a hover's, a caret's).
constexpr UINT kSystemTimer = 0x0118;

HWND Hwnd(vcl::TNativeWidget* Handle)
{
    return reinterpret_cast<HWND>(Handle);
}

// Runs the main thread's messages until Done() holds or the bound passes.
bool PumpUntil(const std::function<bool()>& Done)
{
    const auto Deadline = Clock::now() + kStepWait;
    while (!Done()) {
        if (Clock::now() >= Deadline)
            return false;
        vcl::Application->ProcessMessages();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// A top-level window of this process with the given caption, or nullptr.
HWND FindOwnWindow(const char* Caption)
{
    struct TSearch {
        const char* Caption;
        HWND Found;
    } Search{Caption, nullptr};
    EnumWindows(
        [](HWND Window, LPARAM Param) -> BOOL {
            auto* S = reinterpret_cast<TSearch*>(Param);
            DWORD Process = 0;
            GetWindowThreadProcessId(Window, &Process);
            char Text[128] = {};
            GetWindowTextA(Window, Text, sizeof Text);
            if (Process == GetCurrentProcessId() && IsWindowVisible(Window) && lstrcmpA(Text, S->Caption) == 0) {
                S->Found = Window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Search));
    return Search.Found;
}

// The main window's make-up: hint and colour first, a bevel with a button
// on it, the status bar's three panels, the menus.
// Posts a key press to Window (the focused control) as the system would,
// through the message loop of the main thread.
void PostKey(HWND Window, int Key)
{
    PostMessageA(Window, WM_KEYDOWN, static_cast<WPARAM>(Key), 1);
    PostMessageA(Window, WM_KEYUP, static_cast<WPARAM>(Key), 0xC0000001);
}

// Runs the main thread's messages for a while: a key that should do nothing
// has had its chance.
void PumpFor(std::chrono::milliseconds Period)
{
    const auto Until = Clock::now() + Period;
    PumpUntil([&] { return Clock::now() >= Until; });
}

// The text of the tool tip of this process that shows now, or "".
std::string ShownToolTip()
{
    std::string Text;
    EnumWindows(
        [](HWND Window, LPARAM Param) -> BOOL {
            DWORD Process = 0;
            GetWindowThreadProcessId(Window, &Process);
            char Class[64] = {};
            GetClassNameA(Window, Class, sizeof Class);
            if (Process != GetCurrentProcessId() || !IsWindowVisible(Window) ||
                lstrcmpiA(Class, TOOLTIPS_CLASSA) != 0)
                return TRUE;
            char Tip[256] = {};
            GetWindowTextA(Window, Tip, sizeof Tip);
            *reinterpret_cast<std::string*>(Param) = Tip;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&Text));
    return Text;
}

// The centre of a window's rectangle, doubled (no rounding).
POINT Centre2(const RECT& R)
{
    return {R.left + R.right, R.top + R.bottom};
}

class TMainForm : public vcl::TForm {
public:
    explicit TMainForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner)
    {
        SetCaption("Window layer test");
        SetHint("Layer test hint");
        SetShowHint(true);
        SetBorderStyle(vcl::bsSingle);
        SetClientSize(592, 151);
        SetColor(vcl::clSilver);
        Bevel1 = new vcl::TBevel(this, this);
        Bevel1->SetBounds(8, 0, 577, 89);
        StatusBar1 = new vcl::TStatusBar(this, this);
        StatusBar1->SetBounds(0, 120, 592, 27);
        StatusBar1->Panels().Add(70, "COM:");
        StatusBar1->Panels().Add(150, "Status:");
        StatusBar1->Panels().Add(100, "Command:");
        Button1 = new vcl::TButton(this, this);
        Button1->SetBounds(160, 16, 249, 57);
        Button1->SetCaption("START");
        Button1->OnClick = [this](vcl::TObject*) { Ran += "START;"; };
        Menu = new vcl::TMainMenu(this);
        auto Item = [this](const char* Caption, int Key, bool Enabled, bool Visible) {
            auto* I = new vcl::TMenuItem(this);
            I->SetCaption(Caption);
            I->SetShortCut(Key);
            I->SetEnabled(Enabled);
            I->SetVisible(Visible);
            I->OnClick = [this, Caption](vcl::TObject*) { Ran += Caption; Ran += ";"; };
            return I;
        };
        File = Item("File", 0, false, false);
        File->Add(Item("Open", VK_F1, true, true));
        Commands = Item("Commands", 0, true, false);
        Commands->Add(Item("Start Boot Sequence", VK_F8, true, true));
        Commands->Add(Item("Switch Status", VK_F7, false, true));
        Menu->Add(File);
        Menu->Add(Commands);
        Menu->Add(Item("Serial Port", 0, true, true));
        SetMenu(Menu);
    }

    vcl::TBevel* Bevel1;
    vcl::TStatusBar* StatusBar1;
    vcl::TButton* Button1;
    vcl::TMainMenu* Menu;
    vcl::TMenuItem* File;
    vcl::TMenuItem* Commands;
    std::string Ran;
};

// The port dialog's make-up: two lists above an OK button that has the
// focus when shown.
class TDialogForm : public vcl::TForm {
public:
    explicit TDialogForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner)
    {
        SetCaption("Layer test dialog");
        SetBorderStyle(vcl::bsDialog);
        SetClientSize(241, 189);
        ComboBox1 = new vcl::TComboBox(this, this, vcl::csDropDownList);
        ComboBox1->SetBounds(56, 24, 113, 21);
        ComboBox1->SetItems(std::vector<std::string>{"COM01", "COM02"});
        ComboBox2 = new vcl::TComboBox(this, this, vcl::csDropDownList);
        ComboBox2->SetBounds(56, 80, 113, 21);
        ComboBox2->SetItems(std::vector<std::string>{"4800", "38400"});
        Button1 = new vcl::TButton(this, this);
        Button1->SetBounds(72, 136, 81, 25);
        Button1->SetCaption("OK");
        Button1->OnClick = [this](vcl::TObject*) { SetModalResult(vcl::mrOk); };
        SetActiveControl(Button1);
    }
    vcl::TComboBox* ComboBox1;
    vcl::TComboBox* ComboBox2;
    vcl::TButton* Button1;
};

class WindowLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcl::Application->Initialize();
        vcl::Application->CreateForm(Main);
        Main->Show();
        ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Hwnd(Main->Handle())) != FALSE; }));
    }
    void TearDown() override { vcl::Application->DestroyForms(); }

    // Presses a function key on the main window through the message loop.
    void PressKey(int Key)
    {
        PostMessageA(Hwnd(Main->Handle()), WM_KEYDOWN, static_cast<WPARAM>(Key), 1);
        PostMessageA(Hwnd(Main->Handle()), WM_KEYUP, static_cast<WPARAM>(Key), 0xC0000001);
        const auto Until = Clock::now() + 200ms;
        PumpUntil([&] { return Clock::now() >= Until; });
    }

    TMainForm* Main = nullptr;
};

TEST_F(WindowLayer, SingleBorderFormHasItsClientSizeBelowTheMenuAndNoSizing)
{
    HWND Window = Hwnd(Main->Handle());
    RECT Client{};
    GetClientRect(Window, &Client);
    EXPECT_EQ(Client.right, 592);
    EXPECT_EQ(Client.bottom, 151);
    ASSERT_NE(GetMenu(Window), nullptr);
    const LONG Style = GetWindowLongA(Window, GWL_STYLE);
    EXPECT_FALSE(Style & WS_THICKFRAME);
    EXPECT_FALSE(Style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(Style & WS_MINIMIZEBOX);
    // The menu bar shows the visible item only.
    EXPECT_EQ(GetMenuItemCount(GetMenu(Window)), 1);
}

TEST_F(WindowLayer, ShortcutRunsOnlyWhenItemAndMenusAboveAreEnabledVisibleOrNot)
{
    PressKey(VK_F8);  // Commands hidden but enabled
    PressKey(VK_F1);  // File disabled
    PressKey(VK_F7);  // item disabled
    EXPECT_EQ(Main->Ran, "Start Boot Sequence;");
    Main->File->SetEnabled(true);
    PressKey(VK_F1);
    EXPECT_EQ(Main->Ran, "Start Boot Sequence;Open;");
}

TEST_F(WindowLayer, StatusPanelWrittenFromAnotherThreadIsPaintedOnTheMainThread)
{
    std::thread Writer([&] { Main->StatusBar1->Panels(1).SetText("Status: Data"); });
    Writer.join();
    HWND Bar = Hwnd(Main->StatusBar1->Handle());
    char Text[64] = {};
    EXPECT_TRUE(PumpUntil([&] {
        SendMessageA(Bar, SB_GETTEXTA, 1, reinterpret_cast<LPARAM>(Text));
        return std::string(Text) == "Status: Data";
    })) << Text;
    EXPECT_EQ(Main->StatusBar1->Panels(1).Text(), "Status: Data");
}

TEST_F(WindowLayer, SynchronizeRunsWhileAMessageBoxIsOpenCentredOverItsOwner)
{
    std::atomic<bool> RanInsideBox{false};
    std::atomic<bool> Failed{false};
    std::thread Worker([&] {
        const auto Deadline = Clock::now() + kStepWait;
        HWND Box = nullptr;
        while (!(Box = FindOwnWindow("Information")) && Clock::now() < Deadline)
            std::this_thread::sleep_for(10ms);
        if (!Box) {
            Failed = true;
            return;
        }
        // Blocks until the main thread, inside the box's loop, has run it.
        vcl::Synchronize([&] { RanInsideBox = FindOwnWindow("Information") != nullptr; });
        RECT Owner{}, Own{};
        GetWindowRect(Hwnd(Main->Handle()), &Owner);
        GetWindowRect(Box, &Own);
        if (std::abs((Own.left + Own.right) - (Owner.left + Owner.right)) > 2 ||
            std::abs((Own.top + Own.bottom) - (Owner.top + Owner.bottom)) > 2)
            Failed = true;
        PostMessageA(Box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(vcl::MessageDlg("System Programmed OK", vcl::mtInformation), vcl::mrOk);
    Worker.join();
    EXPECT_TRUE(RanInsideBox);
    EXPECT_FALSE(Failed);
}

TEST_F(WindowLayer, ModalFormDisablesItsOwnerAndEndsWithItsButton)
{
    TDialogForm* Dialog = nullptr;
    vcl::Application->CreateForm(Dialog);
    std::atomic<bool> OwnerDisabled{false};
    std::atomic<bool> Focused{false};
    std::thread Worker([&] {
        const auto Deadline = Clock::now() + kStepWait;
        HWND Window = nullptr;
        while (!(Window = FindOwnWindow("Layer test dialog")) && Clock::now() < Deadline)
            std::this_thread::sleep_for(10ms);
        if (!Window)
            return;
        vcl::Synchronize([&] {
            OwnerDisabled = !IsWindowEnabled(Hwnd(Main->Handle()));
            Focused = GetFocus() == Hwnd(Dialog->Button1->Handle());
        });
        PostMessageA(Hwnd(Dialog->Button1->Handle()), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(Dialog->ShowModal(), vcl::mrOk);
    Worker.join();
    EXPECT_TRUE(OwnerDisabled);
    EXPECT_TRUE(Focused);
    EXPECT_TRUE(IsWindowEnabled(Hwnd(Main->Handle())));
    EXPECT_FALSE(IsWindowVisible(Hwnd(Dialog->Handle())));
}

TEST_F(WindowLayer, ReturnAndSpacePressTheFocusedButton)
{
    HWND Button = Hwnd(Main->Button1->Handle());
    for (int Key : {VK_RETURN, VK_SPACE}) {
        Main->Ran.clear();
        Main->Button1->SetFocus();
        ASSERT_TRUE(PumpUntil([&] { return GetFocus() == Button; }));
        PostKey(Button, Key);
        EXPECT_TRUE(PumpUntil([&] { return !Main->Ran.empty(); })) << "key " << Key;
        EXPECT_EQ(Main->Ran, "START;") << "key " << Key;
    }
}

TEST_F(WindowLayer, EscLeavesTheMainWindowOpen)
{
    Main->Button1->SetFocus();
    PostKey(Hwnd(Main->Button1->Handle()), VK_ESCAPE);
    PumpFor(300ms);
    EXPECT_TRUE(IsWindowVisible(Hwnd(Main->Handle())));
    EXPECT_FALSE(vcl::Application->Terminated());
    EXPECT_EQ(Main->Ran, "");
}

// The keys that end a dialog: Return on the focused OK button presses it;
// Esc ends the dialog as its close box does, from whichever control has the
// focus.
TEST_F(WindowLayer, ReturnAndEscEndAModalDialog)
{
    TDialogForm* Dialog = nullptr;
    vcl::Application->CreateForm(Dialog);
    struct TCase {
        vcl::TControl* Focus;
        int Key;
        int Result;
    };
    for (const TCase& C : {TCase{Dialog->Button1, VK_RETURN, vcl::mrOk}, TCase{Dialog->Button1, VK_ESCAPE, vcl::mrCancel},
                           TCase{Dialog->ComboBox1, VK_ESCAPE, vcl::mrCancel},
                           TCase{Dialog->ComboBox2, VK_ESCAPE, vcl::mrCancel}}) {
        std::atomic<bool> Stuck{false};
        std::thread Worker([&] {
            const auto Deadline = Clock::now() + kStepWait;
            HWND Window = nullptr;
            while (!(Window = FindOwnWindow("Layer test dialog")) && Clock::now() < Deadline)
                std::this_thread::sleep_for(10ms);
            if (!Window)
                return;
            vcl::Synchronize([&] {
                C.Focus->SetFocus();
                PostKey(GetFocus(), C.Key);
            });
            // (IsWindowVisible asks the window nothing: the main thread may
            // be past its loop and waiting for this thread.)
            while (IsWindowVisible(Window) && Clock::now() < Deadline)
                std::this_thread::sleep_for(10ms);
            // Still open: end it with its close box, which the test then sees.
            if (IsWindowVisible(Window)) {
                Stuck = true;
                PostMessageA(Window, WM_CLOSE, 0, 0);
            }
        });
        const int Result = Dialog->ShowModal();
        Worker.join();
        EXPECT_FALSE(Stuck) << "key " << C.Key << " left the dialog open";
        EXPECT_EQ(Result, C.Result) << "key " << C.Key;
        EXPECT_TRUE(IsWindowEnabled(Hwnd(Main->Handle())));
    }
}

// Tab walks the dialog's controls top to bottom, in the order they were
// made, and round again; a bevel made first stays below the controls.
TEST_F(WindowLayer, TabWalksTheControlsInTheOrderTheyWereMade)
{
    TDialogForm* Dialog = nullptr;
    vcl::Application->CreateForm(Dialog);
    Dialog->Show();
    HWND Port = Hwnd(Dialog->ComboBox1->Handle()), Baud = Hwnd(Dialog->ComboBox2->Handle()),
         Ok = Hwnd(Dialog->Button1->Handle());
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == Ok; }));
    std::vector<HWND> Walk;
    for (int Step = 0; Step < 3; ++Step) {
        HWND Before = GetFocus();
        PostKey(Before, VK_TAB);
        EXPECT_TRUE(PumpUntil([&] { return GetFocus() != Before; }));
        Walk.push_back(GetFocus());
    }
    EXPECT_EQ(Walk, (std::vector<HWND>{Port, Baud, Ok}));
    Dialog->Hide();

    HWND MainWindow = Hwnd(Main->Handle());
    EXPECT_EQ(GetWindow(GetWindow(MainWindow, GW_CHILD), GW_HWNDLAST), Hwnd(Main->Bevel1->Handle()));
}

// Three panels of 70, 150 and 100 pixels, in the form's colour (silver),
// each sunken: a dark edge at its left, a light one at its right.
TEST_F(WindowLayer, StatusBarShowsSunkenPanelsInTheFormsColour)
{
    HWND Bar = Hwnd(Main->StatusBar1->Handle());
    int Edges[4] = {};
    ASSERT_EQ(SendMessageA(Bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(Edges)), 3);
    EXPECT_EQ(Edges[0], 70);
    EXPECT_EQ(Edges[1], 220);
    EXPECT_EQ(Edges[2], 320);
    RedrawWindow(Bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC Dc = GetDC(Bar);
    for (int Part = 0; Part < 3; ++Part) {
        RECT R{};
        ASSERT_TRUE(SendMessageA(Bar, SB_GETRECT, static_cast<WPARAM>(Part), reinterpret_cast<LPARAM>(&R)));
        const int Middle = (R.top + R.bottom) / 2;
        EXPECT_EQ(GetPixel(Dc, R.right - 4, Middle), RGB(192, 192, 192)) << "inside panel " << Part;
        EXPECT_LT(GetRValue(GetPixel(Dc, R.left, Middle)), 192) << "left edge of panel " << Part;
        EXPECT_GT(GetRValue(GetPixel(Dc, R.right - 1, Middle)), 192) << "right edge of panel " << Part;
    }
    // Beyond the panels the bar has the form's colour too.
    EXPECT_EQ(GetPixel(Dc, 400, 13), RGB(192, 192, 192));
    ReleaseDC(Bar, Dc);
}

// The form's hint shows over the bare form and over each control without
// a hint of its own.
TEST_F(WindowLayer, FormHintShowsOverItsControls)
{
    HWND MainWindow = Hwnd(Main->Handle());
    struct TSpot {
        const char* Name;
        POINT Client;  // in the form's client area
    };
    for (const TSpot& Spot : {TSpot{"START", {284, 44}}, TSpot{"status bar", {100, 133}},
                              TSpot{"bevel", {40, 60}}, TSpot{"bare form", {300, 105}}}) {
        SetCursorPos(1000, 740);  // off the window: the last tip goes
        ASSERT_TRUE(PumpUntil([] { return ShownToolTip().empty(); })) << Spot.Name;
        POINT Screen = Spot.Client;
        ClientToScreen(MainWindow, &Screen);
        SetCursorPos(Screen.x, Screen.y);
        EXPECT_TRUE(PumpUntil([] { return ShownToolTip() == "Layer test hint"; }))
            << Spot.Name << ": " << ShownToolTip();
    }
    SetCursorPos(1000, 740);
}

// A hint shown when a modal form opens goes at once (tool tips are topmost:
// it would stay over the form), and none shows over the window the form
// disables while the form is open.
TEST_F(WindowLayer, HintGoesWhenAModalFormOpensAndStaysAwayWhileItIsOpen)
{
    TDialogForm* Dialog = nullptr;
    vcl::Application->CreateForm(Dialog);
    HWND MainWindow = Hwnd(Main->Handle());
    // START, and a spot on the bevel beside where the form opens.
    POINT Start{284, 44}, Beside{40, 60};
    ClientToScreen(MainWindow, &Start);
    ClientToScreen(MainWindow, &Beside);
    SetCursorPos(1000, 740);
    ASSERT_TRUE(PumpUntil([] { return ShownToolTip().empty(); }));
    SetCursorPos(Start.x, Start.y);
    ASSERT_TRUE(PumpUntil([] { return ShownToolTip() == "Layer test hint"; }));
    std::atomic<bool> Opened{false}, GoneAtOpen{false}, ShownWhileOpen{false};
    std::thread Worker([&] {
        const auto Deadline = Clock::now() + kStepWait;
        HWND Window = nullptr;
        while (!(Window = FindOwnWindow("Layer test dialog")) && Clock::now() < Deadline)
            std::this_thread::sleep_for(10ms);
        if (Window) {
            Opened = true;
            GoneAtOpen = ShownToolTip().empty();
            // The pointer moves to the disabled window beside the form, as a
            // user's would, and stays there long enough for a tip to come up.
            SetCursorPos(Beside.x, Beside.y);
            const auto Until = Clock::now() + 1500ms;
            while (Clock::now() < Until && !ShownWhileOpen) {
                ShownWhileOpen = !ShownToolTip().empty();
                std::this_thread::sleep_for(20ms);
            }
        }
        PostMessageA(Hwnd(Dialog->Button1->Handle()), BM_CLICK, 0, 0);
    });
    Dialog->ShowModal();
    Worker.join();
    SetCursorPos(1000, 740);
    ASSERT_TRUE(Opened);
    EXPECT_TRUE(GoneAtOpen);
    EXPECT_FALSE(ShownWhileOpen);
    // Enabled again, the window shows its hint as before.
    SetCursorPos(Beside.x, Beside.y);
    EXPECT_TRUE(PumpUntil([] { return ShownToolTip() == "Layer test hint"; })) << ShownToolTip();
    SetCursorPos(1000, 740);
}

// A pointer that comes to rest on a button: the button shows hot at once,
// and the pointer's leave is watched at the system's hover time, not at the
// 1 ms hover that a themed button asks for (Wine then looks at the pointer
// every 10 ms for as long as it rests there: START after its click).
TEST_F(WindowLayer, PointerRestingOnAButtonIsWatchedAtTheHoverTime)
{
    HWND Button = Hwnd(Main->Button1->Handle());
    auto Hot = [Button] { return (SendMessageA(Button, BM_GETSTATE, 0, 0) & BST_HOT) != 0; };
    UINT HoverTime = 0;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETMOUSEHOVERTIME, 0, &HoverTime, 0));
    SetCursorPos(1000, 740);
    ASSERT_TRUE(PumpUntil([&] { return !Hot(); }));
    POINT Start{284, 44};
    ClientToScreen(Hwnd(Main->Handle()), &Start);
    SetCursorPos(Start.x, Start.y);
    TRACKMOUSEEVENT Tracking{};
    ASSERT_TRUE(PumpUntil([&] {
        Tracking = {sizeof Tracking, TME_QUERY, nullptr, 0};
        return TrackMouseEvent(&Tracking) && Tracking.hwndTrack == Button;
    }));
    EXPECT_TRUE(Tracking.dwFlags & TME_LEAVE);
    EXPECT_GE(Tracking.dwHoverTime, HoverTime);
    EXPECT_TRUE(PumpUntil(Hot));
    // The pointer rests: nothing asks for a quicker look meanwhile.
    PumpFor(300ms);
    Tracking = {sizeof Tracking, TME_QUERY, nullptr, 0};
    ASSERT_TRUE(TrackMouseEvent(&Tracking));
    EXPECT_EQ(Tracking.hwndTrack, Button);
    EXPECT_GE(Tracking.dwHoverTime, HoverTime);
    // Gone: the button is told within the bound.
    SetCursorPos(1000, 740);
    EXPECT_TRUE(PumpUntil([&] { return !Hot(); }));
}

// A pointer that rests on the window after its tip has shown its time: the
// main thread wakes seldom (Wine's tool tip would look at the pointer every
// 100 ms, a themed button's hover every 10 ms), and the tip comes again
// when the pointer moves on.
TEST_F(WindowLayer, PointerRestingAfterTheTipHasGoneWakesTheWindowSeldom)
{
    POINT Start{284, 44};
    ClientToScreen(Hwnd(Main->Handle()), &Start);
    SetCursorPos(1000, 740);
    ASSERT_TRUE(PumpUntil([] { return ShownToolTip().empty(); }));
    SetCursorPos(Start.x, Start.y);
    ASSERT_TRUE(PumpUntil([] { return ShownToolTip() == "Layer test hint"; }));
    ASSERT_TRUE(PumpUntil([] { return ShownToolTip().empty(); }));  // shown its time
    // The timers that wake the main thread meanwhile, every one dispatched:
    // the hover time's look (2 to 3 a second) at most.
    int Timers = 0;
    const auto Until = Clock::now() + 2s;
    while (Clock::now() < Until) {
        MSG Message;
        while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
            if (Message.message == WM_TIMER || Message.message == kSystemTimer)
                ++Timers;
            TranslateMessage(&Message);
            DispatchMessageA(&Message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    EXPECT_LE(Timers, 8);
    SetCursorPos(Start.x + 20, Start.y);
    EXPECT_TRUE(PumpUntil([] { return ShownToolTip() == "Layer test hint"; })) << ShownToolTip();
    SetCursorPos(1000, 740);
}

// A result box that opens while the main window is minimized opens centred
// where the window is when restored, not in a corner of the screen.
TEST_F(WindowLayer, BoxOfAMinimizedWindowOpensCentredOverItsRestoredPlace)
{
    HWND MainWindow = Hwnd(Main->Handle());
    RECT Restored{};
    GetWindowRect(MainWindow, &Restored);
    ShowWindow(MainWindow, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(MainWindow) != FALSE; }));
    RECT Box{};
    std::atomic<bool> Found{false};
    std::thread Worker([&] {
        const auto Deadline = Clock::now() + kStepWait;
        HWND Window = nullptr;
        while (!(Window = FindOwnWindow("Information")) && Clock::now() < Deadline)
            std::this_thread::sleep_for(10ms);
        if (!Window)
            return;
        GetWindowRect(Window, &Box);
        Found = true;
        PostMessageA(Window, WM_COMMAND, IDOK, 0);
    });
    vcl::MessageDlg("System Programmed OK", vcl::mtInformation);
    Worker.join();
    ASSERT_TRUE(Found);
    EXPECT_NEAR(Centre2(Box).x, Centre2(Restored).x, 2);
    EXPECT_NEAR(Centre2(Box).y, Centre2(Restored).y, 2);
    ShowWindow(MainWindow, SW_RESTORE);
}

}  // namespace
