#include "vcl/win32/WinSupport.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/SysUtils.h"
#include "vcl/Thread.h"

namespace vcl::detail {

namespace {

constexpr UINT WM_RUN_POSTED = WM_APP + 1;
constexpr char kUtilityClass[] = "CorlithUtility";
constexpr char kParkingClass[] = "CorlithParking";
constexpr int kLayoutDpi = 96;  // the dots per inch layouts are given in

struct TPostedCall {
    std::weak_ptr<void> Alive;
    std::function<void()> Call;
};

std::mutex PostedMutex;
std::deque<TPostedCall> Posted;            // guarded by PostedMutex
std::atomic<HWND> Utility{nullptr};        // written once on the main thread

std::map<HWND, TChildHandlers> Children;   // main thread only
std::set<HWND> Behind;                     // main thread only: put behind their siblings

// A window's hint and the tool tip that shows it over the window and over
// its children without a hint of their own; main thread only.
struct THint {
    std::string Text;
    HWND ToolTip = nullptr;
};
std::map<HWND, THint> Hints;

bool HasOwnHint(HWND Window)
{
    auto It = Hints.find(Window);
    return It != Hints.end() && !It->second.Text.empty();
}

void AddTool(HWND ToolTip, HWND Owner, HWND Tool, const std::string& Text)
{
    // The tool tip watches the mouse on the tool window itself.
    TOOLINFOA Info{};
    Info.cbSize = sizeof Info;
    Info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    Info.hwnd = Owner;
    Info.uId = reinterpret_cast<UINT_PTR>(Tool);
    Info.lpszText = const_cast<char*>(Text.c_str());
    SendMessageA(ToolTip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&Info));
}

// Makes Window's tool tip anew: its tools are the window and its children
// that have no hint of their own. Few and rare (a hint is set, a control
// made), so the tool tip is rebuilt rather than edited.
void RebuildHint(HWND Window)
{
    auto It = Hints.find(Window);
    if (It == Hints.end())
        return;
    THint& Hint = It->second;
    if (Hint.ToolTip) {
        DestroyWindow(Hint.ToolTip);
        Hint.ToolTip = nullptr;
    }
    if (Hint.Text.empty())
        return;
    Hint.ToolTip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Window, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    if (!Hint.ToolTip)
        return;
    // Made while its window is disabled: it waits for the window.
    if (!IsWindowEnabled(GetAncestor(Window, GA_ROOT)))
        SendMessageA(Hint.ToolTip, TTM_ACTIVATE, FALSE, 0);
    AddTool(Hint.ToolTip, Window, Window, Hint.Text);
    for (HWND Child = GetWindow(Window, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
        if (!HasOwnHint(Child))
            AddTool(Hint.ToolTip, Window, Child, Hint.Text);
}

void RunPosted()
{
    for (;;) {
        TPostedCall Next;
        {
            std::lock_guard Lock(PostedMutex);
            if (Posted.empty())
                return;
            Next = std::move(Posted.front());
            Posted.pop_front();
        }
        if (auto Keep = Next.Alive.lock())
            GuardedCall(Next.Call);
    }
}

LRESULT CALLBACK UtilityProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    if (Msg == WM_RUN_POSTED) {
        RunPosted();
        CheckSynchronize();
        return 0;
    }
    return DefWindowProcA(Window, Msg, WParam, LParam);
}

HWND ParkingWindow()
{
    static HWND Parking = [] {
        WNDCLASSA Class{};
        Class.lpfnWndProc = DefWindowProcA;
        Class.hInstance = GetModuleHandleA(nullptr);
        Class.lpszClassName = kParkingClass;
        RegisterClassA(&Class);
        return CreateWindowExA(0, kParkingClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }();
    return Parking;
}

bool IsFunctionKey(WPARAM Key)
{
    return Key >= VK_F1 && Key <= VK_F12;
}

bool ModifierDown()
{
    return (GetKeyState(VK_CONTROL) & 0x8000) || (GetKeyState(VK_SHIFT) & 0x8000) ||
           (GetKeyState(VK_MENU) & 0x8000);
}

}  // namespace

void GuardedCall(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (...) {
        Application->HandleException(std::current_exception());
    }
}

HWND UtilityWindow()
{
    if (HWND Existing = Utility.load())
        return Existing;
    WNDCLASSA Class{};
    Class.lpfnWndProc = UtilityProc;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.lpszClassName = kUtilityClass;
    RegisterClassA(&Class);
    HWND Window = CreateWindowExA(0, kUtilityClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    Utility.store(Window);
    return Window;
}

void WakeMainThread()
{
    if (HWND Window = Utility.load())
        PostMessageA(Window, WM_RUN_POSTED, 0, 0);
}

void RunOnMainThread(std::weak_ptr<void> Alive, std::function<void()> Call)
{
    if (IsMainThread()) {
        if (auto Keep = Alive.lock())
            GuardedCall(Call);
        return;
    }
    PostToMainThread(std::move(Alive), std::move(Call));
}

void PostToMainThread(std::weak_ptr<void> Alive, std::function<void()> Call)
{
    {
        std::lock_guard Lock(PostedMutex);
        Posted.push_back({std::move(Alive), std::move(Call)});
    }
    WakeMainThread();
}

void SetChildHandlers(HWND Child, TChildHandlers Handlers)
{
    Children[Child] = std::move(Handlers);
}

void RemoveChildHandlers(HWND Child)
{
    Children.erase(Child);
}

bool DispatchChildCommand(HWND Child, int Code)
{
    auto It = Children.find(Child);
    if (It == Children.end() || !It->second.Command)
        return false;
    // A copy: the handler may destroy the control.
    auto Handler = It->second.Command;
    GuardedCall([&] { Handler(Code); });
    return true;
}

bool DispatchChildDraw(const DRAWITEMSTRUCT& Item)
{
    auto It = Children.find(Item.hwndItem);
    if (It == Children.end() || !It->second.Draw)
        return false;
    auto Handler = It->second.Draw;
    GuardedCall([&] { Handler(Item); });
    return true;
}

HWND CreateChildWindow(HWND Parent, const char* ClassName, DWORD Style, DWORD ExStyle)
{
    static int NextId = 100;  // below: IDOK, IDCANCEL and the like
    HWND Owner = Parent ? Parent : ParkingWindow();
    HWND Window = CreateWindowExA(ExStyle, ClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | Style,
                                  0, 0, 0, 0, Owner, reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextId++)),
                                  GetModuleHandleA(nullptr), nullptr);
    if (!Window)
        throw Exception("Cannot create a " + std::string(ClassName) + " window: error " +
                        std::to_string(GetLastError()));
    // Just below the lowest sibling that is not put behind: the children
    // stay in the order they were made, which is the order Tab walks them
    // in (from the top of the z-order down), and above a bevel they lie on.
    HWND After = HWND_TOP;
    for (HWND Sibling = GetWindow(Owner, GW_CHILD); Sibling; Sibling = GetWindow(Sibling, GW_HWNDNEXT))
        if (Sibling != Window && !Behind.count(Sibling))
            After = Sibling;
    SetWindowPos(Window, After, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (auto Font = reinterpret_cast<WPARAM>(reinterpret_cast<HFONT>(SendMessageA(Owner, WM_GETFONT, 0, 0))))
        SendMessageA(Window, WM_SETFONT, Font, FALSE);
    CoverByParentHint(Window);
    return Window;
}

void SendToBack(HWND Child)
{
    Behind.insert(Child);
    SetWindowPos(Child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void ForgetWindow(HWND Window)
{
    Behind.erase(Window);
    if (auto It = Hints.find(Window); It != Hints.end()) {
        if (It->second.ToolTip && IsWindow(It->second.ToolTip))
            DestroyWindow(It->second.ToolTip);
        Hints.erase(It);
    }
}

void SetWindowHint(HWND Window, const std::string& Text)
{
    Hints[Window].Text = Text;
    RebuildHint(Window);
    // The parent's hint leaves this window when it has one of its own, and
    // comes back when its own is taken away.
    if (HWND Parent = GetParent(Window); Parent && (GetWindowLongA(Window, GWL_STYLE) & WS_CHILD))
        RebuildHint(Parent);
}

void CoverByParentHint(HWND Child)
{
    if (HWND Parent = GetParent(Child); Parent && Hints.count(Parent))
        RebuildHint(Parent);
}

void EnableHints(HWND TopLevel, bool Enabled)
{
    for (const auto& [Window, Hint] : Hints) {
        if (!Hint.ToolTip || (Window != TopLevel && !IsChild(TopLevel, Window)))
            continue;
        // A shown tip would stay on top of the dialog that disabled its
        // window (tool tips are topmost).
        if (!Enabled)
            SendMessageA(Hint.ToolTip, TTM_POP, 0, 0);
        SendMessageA(Hint.ToolTip, TTM_ACTIVATE, Enabled ? TRUE : FALSE, 0);
    }
}

void HintPopped(HWND Window)
{
    static const auto Alive = std::make_shared<int>(0);  // the layer's: lives as long as the program
    PostToMainThread(Alive, [Window] {
        if (IsWindow(Window))
            RebuildHint(Window);
    });
}

RECT RestoredRect(HWND Window)
{
    RECT Rect{};
    WINDOWPLACEMENT Placement{};
    Placement.length = sizeof Placement;
    if (IsIconic(Window) && GetWindowPlacement(Window, &Placement)) {
        // Work-area coordinates: shifted by where the work area begins.
        RECT Work{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &Work, 0);
        Rect = Placement.rcNormalPosition;
        OffsetRect(&Rect, Work.left, Work.top);
        return Rect;
    }
    GetWindowRect(Window, &Rect);
    return Rect;
}

void CentreOn(HWND Window, const RECT& Area)
{
    RECT Own{};
    GetWindowRect(Window, &Own);
    const int W = Own.right - Own.left, H = Own.bottom - Own.top;
    int X = (Area.left + Area.right - W) / 2, Y = (Area.top + Area.bottom - H) / 2;
    // Inside the work area, where the caption can be reached: never above
    // or left of it.
    RECT Work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &Work, 0);
    X = std::max<int>(std::min<int>(X, Work.right - W), Work.left);
    Y = std::max<int>(std::min<int>(Y, Work.bottom - H), Work.top);
    SetWindowPos(Window, nullptr, X, Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// The screen's dots per inch, read once (the system's, for a program that
// is DPI aware for the system).
int ScreenDpi()
{
    static const int Dpi = [] {
        HDC Screen = GetDC(nullptr);
        const int Value = Screen ? GetDeviceCaps(Screen, LOGPIXELSY) : 0;
        if (Screen)
            ReleaseDC(nullptr, Screen);
        return Value > 0 ? Value : kLayoutDpi;
    }();
    return Dpi;
}

}  // namespace

int Scaled(int LayoutPixels)
{
    return MulDiv(LayoutPixels, ScreenDpi(), kLayoutDpi);
}

int Unscaled(int ScreenPixels)
{
    return MulDiv(ScreenPixels, kLayoutDpi, ScreenDpi());
}

HFONT MakeFont(const std::string& Face, int HeightPixels)
{
    return CreateFontA(-Scaled(HeightPixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Face.c_str());
}

std::string FontFace(HFONT Font)
{
    LOGFONTA Info{};
    if (!Font || !GetObjectA(Font, sizeof Info, &Info))
        return "MS Sans Serif";
    return Info.lfFaceName;
}

void ProcessMessage(MSG& Message)
{
    if ((Message.message == WM_KEYDOWN || Message.message == WM_SYSKEYDOWN) &&
        IsFunctionKey(Message.wParam) && !ModifierDown()) {
        HWND Root = GetAncestor(Message.hwnd, GA_ROOT);
        if (TForm* Form = Root ? FormOf(Root) : nullptr)
            if (RunMenuShortCut(*Form, static_cast<int>(Message.wParam)))
                return;
    }
    HWND Root = Message.hwnd ? GetAncestor(Message.hwnd, GA_ROOT) : nullptr;
    if (Root && FormOf(Root) && IsDialogMessageA(Root, &Message))
        return;
    TranslateMessage(&Message);
    DispatchMessageA(&Message);
}

bool WaitAndProcessMessage()
{
    MSG Message;
    const BOOL Got = GetMessageA(&Message, nullptr, 0, 0);
    if (Got == 0) {
        PostQuitMessage(static_cast<int>(Message.wParam));
        return false;
    }
    if (Got < 0)
        return false;
    ProcessMessage(Message);
    return true;
}

std::string WindowText(HWND Window)
{
    const int Length = GetWindowTextLengthA(Window);
    std::string Text(static_cast<size_t>(Length) + 1, '\0');
    const int Got = GetWindowTextA(Window, Text.data(), Length + 1);
    Text.resize(static_cast<size_t>(Got > 0 ? Got : 0));
    return Text;
}

}  // namespace vcl::detail
