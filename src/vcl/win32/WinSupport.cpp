#include "vcl/win32/WinSupport.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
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

struct TPostedCall {
    std::weak_ptr<void> Alive;
    std::function<void()> Call;
};

std::mutex PostedMutex;
std::deque<TPostedCall> Posted;            // guarded by PostedMutex
std::atomic<HWND> Utility{nullptr};        // written once on the main thread

std::map<HWND, TChildHandlers> Children;   // main thread only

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
    // Above the controls made before it (a bevel puts itself at the bottom).
    SetWindowPos(Window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (auto Font = reinterpret_cast<WPARAM>(reinterpret_cast<HFONT>(SendMessageA(Owner, WM_GETFONT, 0, 0))))
        SendMessageA(Window, WM_SETFONT, Font, FALSE);
    return Window;
}

HFONT MakeFont(const std::string& Face, int HeightPixels)
{
    return CreateFontA(-HeightPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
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
