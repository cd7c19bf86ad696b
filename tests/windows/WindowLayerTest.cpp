// The toolkit layer's Win32 window pieces under Wine (on an X display): the
// form's size and border, the shortcut rule of the menus, deliveries from
// other threads while a modal box or form is open.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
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

class TMainForm : public vcl::TForm {
public:
    explicit TMainForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner)
    {
        SetCaption("Window layer test");
        SetBorderStyle(vcl::bsSingle);
        SetClientSize(592, 151);
        StatusBar1 = new vcl::TStatusBar(this, this);
        StatusBar1->SetBounds(0, 120, 592, 27);
        StatusBar1->Panels().Add(70, "COM:");
        StatusBar1->Panels().Add(150, "Status:");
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

    vcl::TStatusBar* StatusBar1;
    vcl::TMainMenu* Menu;
    vcl::TMenuItem* File;
    vcl::TMenuItem* Commands;
    std::string Ran;
};

class TDialogForm : public vcl::TForm {
public:
    explicit TDialogForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner)
    {
        SetCaption("Layer test dialog");
        SetBorderStyle(vcl::bsDialog);
        SetClientSize(241, 189);
        Button1 = new vcl::TButton(this, this);
        Button1->SetBounds(72, 136, 81, 25);
        Button1->SetCaption("OK");
        Button1->OnClick = [this](vcl::TObject*) { SetModalResult(vcl::mrOk); };
        SetActiveControl(Button1);
    }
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

}  // namespace
