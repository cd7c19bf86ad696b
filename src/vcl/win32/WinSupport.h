// Helpers shared by the toolkit's Win32 files (not for the program).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace vcl {
class TForm;
struct TNativeMenu;
struct TNativeWidget;
}  // namespace vcl

namespace vcl::detail {

inline HWND Hwnd(TNativeWidget* Handle) { return reinterpret_cast<HWND>(Handle); }
inline TNativeWidget* NativeWidget(HWND Window) { return reinterpret_cast<TNativeWidget*>(Window); }
inline HMENU Hmenu(TNativeMenu* Handle) { return reinterpret_cast<HMENU>(Handle); }
inline TNativeMenu* NativeMenu(HMENU Menu) { return reinterpret_cast<TNativeMenu*>(Menu); }

// Runs Call; an exception that leaves it goes to Application->HandleException.
// Every handler that the window system starts (click, menu, shortcut, timer)
// runs through this: no exception may cross a window procedure.
void GuardedCall(const std::function<void()>& Call);

// The layer's hidden message-only window on the main thread: posted calls,
// Synchronize wake-ups and timer ticks arrive there, so that every message
// loop of the main thread (the application's, a modal form's, a message
// box's) delivers them. Made on first use; main thread only.
HWND UtilityWindow();

// Runs Call on the main thread: at once when called there, otherwise posted
// to the utility window. A call whose Alive has expired by then is dropped.
// Call runs guarded.
void RunOnMainThread(std::weak_ptr<void> Alive, std::function<void()> Call);

// Posts Call to the main thread's queue, also when called there: it runs
// after the handler under way has returned. Dropped when Alive has expired.
void PostToMainThread(std::weak_ptr<void> Alive, std::function<void()> Call);

// Wakes a GetMessage wait of the main thread (any thread).
void WakeMainThread();

// What a child control does with the notifications its parent receives.
struct TChildHandlers {
    std::function<void(int Code)> Command;             // WM_COMMAND notification code
    std::function<void(const DRAWITEMSTRUCT&)> Draw;  // WM_DRAWITEM (owner-drawn)
};
void SetChildHandlers(HWND Child, TChildHandlers Handlers);
void RemoveChildHandlers(HWND Child);
// True when Child has a handler of that kind (which then ran).
bool DispatchChildCommand(HWND Child, int Code);
bool DispatchChildDraw(const DRAWITEMSTRUCT& Item);

// Creates a child control window on Parent (a hidden parking window when
// Parent is null) with the parent's font, visible, clipped by its siblings.
// The children keep the order they were made in, which is the order Tab
// walks them in, above the windows put behind the others (SendToBack). A
// new child shows the parent's hint (CoverByParentHint).
HWND CreateChildWindow(HWND Parent, const char* ClassName, DWORD Style, DWORD ExStyle = 0);
// Puts Child below its siblings, there to stay when more are made (a bevel,
// on which other controls lie).
void SendToBack(HWND Child);
// Forgets what the layer noted on Window (its place behind, its hint and
// tool tip); before it is destroyed.
void ForgetWindow(HWND Window);

// Hints. A window's hint shows over the window and over each of its
// children that has no hint of its own. Sets Window's hint (empty: none).
void SetWindowHint(HWND Window, const std::string& Text);
// A newly made child shows its parent's hint.
void CoverByParentHint(HWND Child);
// A top-level window was disabled (a modal form or box opened over it) or
// enabled again: the hints of the window and its children are taken down
// and show no more until it is enabled.
void EnableHints(HWND TopLevel, bool Enabled);

// Window's tip has gone (shown its time, the pointer left, a click). Wine's
// tool tip looks at the pointer every 100 ms from its first showing for as
// long as the pointer rests on one of its tools: the tip is made anew once
// the handler under way has returned, and the new one waits for the
// pointer's next move.
void HintPopped(HWND Window);

// The window's rectangle on the screen; for a minimized window, the one it
// has when restored.
RECT RestoredRect(HWND Window);
// Moves Window so that its centre is the centre of Area, kept inside the
// work area of the screen.
void CentreOn(HWND Window, const RECT& Area);

// Layout pixels to the screen's and back. Layouts are given for 96 dots
// per inch; the program declares itself DPI aware (its manifest), so on a
// screen of more the layer scales sizes, places and fonts itself.
int Scaled(int LayoutPixels);
int Unscaled(int ScreenPixels);

// A font of the given face and character height in layout pixels.
HFONT MakeFont(const std::string& Face, int HeightPixels);
std::string FontFace(HFONT Font);

// The form behind a top-level window of the layer, or nullptr.
TForm* FormOf(HWND Window);

// One message of a message loop: a menu shortcut key goes to the form's menu
// (its item runs when it and every menu above it are enabled), then the
// dialog keys to the form (Tab and arrows move the focus, Return presses the
// focused button, Esc closes a dialog), then the usual translation and
// dispatch.
void ProcessMessage(MSG& Message);
// Waits for one message and processes it; false when it was WM_QUIT (which
// is posted again for the outer loop).
bool WaitAndProcessMessage();

// Runs the form's menu item bound to VirtualKey when its shortcut is active;
// true when an item ran.
bool RunMenuShortCut(TForm& Form, int VirtualKey);

// Runs the menu item with this command identifier (chosen from a menu).
void RunMenuCommand(int Id);

// Text of a window.
std::string WindowText(HWND Window);

}  // namespace vcl::detail
