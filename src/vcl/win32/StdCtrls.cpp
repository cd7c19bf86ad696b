/*
 * Wraps the Win32 button, static text and combo box windows as controls. Each constructor creates
 * its window, then hands it to SetWidget; later calls fetch it again through Handle. Caption, list
 * and selection are not copied into the objects but read from and written to the window, so
 * without a window getters give empty results and setters do nothing. Notifications return through
 * the handlers registered with SetChildHandlers, which DispatchChildCommand runs guarded and which
 * end in OnClick.
 */
#include "vcl/StdCtrls.h"

#include "vcl/win32/ButtonHover.h"
#include "vcl/win32/ControlImpl.h"
#include "vcl/win32/WinSupport.h"

namespace vcl {

using detail::Hwnd;

namespace {

HWND ParentWindow(TWinControl* Parent)
{
    // Null makes CreateChildWindow use its hidden parking window as the parent.
    return Parent ? Hwnd(Parent->ClientHandle()) : nullptr;
}

}  // namespace

TButton::TButton(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent)
{
    HWND Window = detail::CreateChildWindow(ParentWindow(AParent), "BUTTON", BS_PUSHBUTTON | WS_TABSTOP);
    detail::TrackButtonHoverCalmly(Window);
    // The handler holds a bare pointer to the button, so its entry must not outlive it. The empty
    // second member means no owner drawing.
    detail::SetChildHandlers(Window, {[this](int Code) {
                                          if (Code == BN_CLICKED)
                                              Click();
                                      },
                                      {}});
    SetWidget(detail::NativeWidget(Window));
}

std::string TButton::Caption() const
{
    HWND Window = Hwnd(Handle());
    return Window ? detail::WindowText(Window) : std::string();
}

void TButton::SetCaption(const std::string& Value)
{
    if (HWND Window = Hwnd(Handle()))
        SetWindowTextA(Window, Value.c_str());
}

void TButton::SetFontHeight(int Pixels)
{
    HWND Window = Hwnd(Handle());
    if (!Window)
        return;
    // The face of the present font is kept and only the height changes. MakeFont scales Pixels
    // from layout to screen: 12 becomes 18 at 144 dots per inch.
    auto* Current = reinterpret_cast<HFONT>(SendMessageA(Window, WM_GETFONT, 0, 0));
    HFONT Font = detail::MakeFont(detail::FontFace(Current), Pixels);
    SendMessageA(Window, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
    // Deleted only after the window has received the new font, since it was drawing with this one
    // until then. The font taken over from the parent at creation is not in OwnFont and so is left
    // alone.
    if (Impl().OwnFont)
        DeleteObject(Impl().OwnFont);
    Impl().OwnFont = Font;
}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

TLabel::TLabel(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent)
{
    SetWidget(detail::NativeWidget(detail::CreateChildWindow(ParentWindow(AParent), "STATIC", SS_LEFT)));
}

std::string TLabel::Caption() const
{
    HWND Window = Hwnd(Handle());
    return Window ? detail::WindowText(Window) : std::string();
}

void TLabel::SetCaption(const std::string& Value)
{
    HWND Window = Hwnd(Handle());
    if (!Window)
        return;
    SetWindowTextA(Window, Value.c_str());
    // The label takes the size of its text.
    HDC Dc = GetDC(Window);
    auto* Font = reinterpret_cast<HFONT>(SendMessageA(Window, WM_GETFONT, 0, 0));
    // A fresh device context has the system font selected, so the label's own must be selected to
    // measure correctly. A null Font means the label draws with the system font anyway.
    HGDIOBJ Old = Font ? SelectObject(Dc, Font) : nullptr;
    SIZE Size{};
    GetTextExtentPoint32A(Dc, Value.c_str(), static_cast<int>(Value.size()), &Size);
    // The context gets its former font back before it is released.
    if (Old)
        SelectObject(Dc, Old);
    ReleaseDC(Window, Dc);
    SetWindowPos(Window, nullptr, 0, 0, Size.cx, Size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

HWND Box(const TComboBox& Combo)
{
    return Hwnd(Combo.Handle());
}

std::string ItemText(HWND Combo, int Index)
{
    const LRESULT Length = SendMessageA(Combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(Index), 0);
    if (Length == CB_ERR)
        return {};
    // One byte more for the terminating zero that CB_GETLBTEXT writes, cut off again below: a text
    // of 4 characters needs 5 bytes and ends with size 4.
    std::string Text(static_cast<size_t>(Length) + 1, '\0');
    SendMessageA(Combo, CB_GETLBTEXT, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(Text.data()));
    Text.resize(static_cast<size_t>(Length));
    return Text;
}

}  // namespace

TComboBox::TComboBox(TComponent* AOwner, TWinControl* AParent, TComboBoxStyle Style)
    : TControl(AOwner, AParent), FStyle(Style)
{
    // csDropDown has an edit field that takes free text; the other style only lets the user pick
    // from the list. Neither sorts, so indices follow the order of adding.
    const DWORD Kind = Style == csDropDown ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST;
    HWND Window = detail::CreateChildWindow(ParentWindow(AParent), "COMBOBOX", Kind | WS_VSCROLL | WS_TABSTOP);
    detail::SetChildHandlers(Window, {[this](int Code) {
                                          // Windows sends CBN_SELCHANGE for the user's choice, not
                                          // for CB_SETCURSEL, so SetItems, SetItemIndex and
                                          // SetText do not fire OnClick.
                                          if (Code == CBN_SELCHANGE && OnClick)
                                              OnClick(this);
                                      },
                                      {}});
    SetWidget(detail::NativeWidget(Window));
}

std::vector<std::string> TComboBox::Items() const
{
    std::vector<std::string> Result;
    for (int I = 0; I < ItemCount(); ++I)
        Result.push_back(ItemText(Box(*this), I));
    return Result;
}

void TComboBox::SetItems(const std::vector<std::string>& Items)
{
    HWND Combo = Box(*this);
    if (!Combo)
        return;
    // Saved because CB_RESETCONTENT also empties the edit field.
    const std::string Text = detail::WindowText(Combo);
    SendMessageA(Combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& Item : Items)
        SendMessageA(Combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Item.c_str()));
    // No entry stays selected, so in the list-only style Text is empty afterwards. The typed text
    // is put back after this step, as clearing the selection clears the edit field too.
    SendMessageA(Combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    if (FStyle == csDropDown)
        SetWindowTextA(Combo, Text.c_str());
}

int TComboBox::ItemCount() const
{
    HWND Combo = Box(*this);
    return Combo ? static_cast<int>(SendMessageA(Combo, CB_GETCOUNT, 0, 0)) : 0;
}

int TComboBox::ItemIndex() const
{
    HWND Combo = Box(*this);
    if (!Combo)
        return -1;
    const LRESULT Index = SendMessageA(Combo, CB_GETCURSEL, 0, 0);
    return Index == CB_ERR ? -1 : static_cast<int>(Index);
}

void TComboBox::SetItemIndex(int Index)
{
    // An index out of range clears the selection: with 3 items, 0 to 2 select and 3 or -5 become
    // -1.
    if (HWND Combo = Box(*this))
        SendMessageA(Combo, CB_SETCURSEL, static_cast<WPARAM>(Index >= 0 && Index < ItemCount() ? Index : -1), 0);
}

std::string TComboBox::Text() const
{
    HWND Combo = Box(*this);
    if (!Combo)
        return {};
    // The edit field may hold text that is in no entry, so it is read directly; the list-only
    // style goes by the selected entry.
    if (FStyle == csDropDown)
        return detail::WindowText(Combo);
    const int Index = ItemIndex();
    return Index < 0 ? std::string() : ItemText(Combo, Index);
}

void TComboBox::SetText(const std::string& Value)
{
    HWND Combo = Box(*this);
    if (!Combo)
        return;
    // Exact, case-sensitive match (the window's own search ignores case).
    int Found = -1;
    // Stops at the first match, so of equal entries the lowest index is selected. With "One" and
    // "one" in the list, "one" gives 1.
    for (int I = 0; I < ItemCount() && Found < 0; ++I)
        if (ItemText(Combo, I) == Value)
            Found = I;
    // Without a match Found is -1 and the selection is cleared, which leaves the list-only style
    // showing nothing. The edit field is written after this, because changing the selection
    // overwrites it.
    SendMessageA(Combo, CB_SETCURSEL, static_cast<WPARAM>(Found), 0);
    if (FStyle == csDropDown)
        SetWindowTextA(Combo, Value.c_str());
}

void TComboBox::SetItemHint(int, const std::string&)
{
    // A Win32 drop-down list has no tooltip per entry.
}

}  // namespace vcl
