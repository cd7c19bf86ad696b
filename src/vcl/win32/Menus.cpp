/*
 * Keeps a tree of menu items and builds a Win32 menu bar from it. Items hold caption, key and
 * state. A change to one climbs to the topmost item and, if its main menu has a form, rebuilds the
 * whole bar through AttachTo. Input comes back by two routes: a chosen entry is found by its
 * command identifier in a shared map, a function key by a depth-first search of the tree. Both end
 * in the item's Click, run through GuardedCall. The map and the identifier counter have no lock,
 * so all this belongs to the main thread.
 */
#include "vcl/Menus.h"

#include <algorithm>
#include <map>

#include "vcl/Forms.h"
#include "vcl/win32/WinSupport.h"

namespace vcl {

namespace {

// Command identifiers of menu items, above those of controls.
constexpr UINT kFirstMenuId = 1000;
UINT NextMenuId = kFirstMenuId;  // main thread only

// Items by command identifier; main thread only.
std::map<UINT, TMenuItem*>& ItemsById()
{
    // Built on first use, so items constructed during static initialization already find the map
    // ready.
    static std::map<UINT, TMenuItem*> Items;
    return Items;
}

bool IsFunctionKey(TShortCut ShortCut)
{
    return ShortCut >= VK_F1 && ShortCut <= VK_F12;
}

// The item in Items (or below) bound to Key, depth first.
TMenuItem* FindShortCut(TMenuItem* Item, TShortCut Key)
{
    // The item itself is tested before its children, so of several items with the same key the
    // first in menu order wins.
    if (Item->ShortCut() == Key)
        return Item;
    for (int I = 0; I < Item->Count(); ++I)
        if (TMenuItem* Found = FindShortCut(Item->Items(I), Key))
            return Found;
    return nullptr;
}

}  // namespace

// The identifier is taken once per item and not reused: the first item gets 1000, the next 1001,
// whatever is destroyed in between.
struct TMenuItem::TImpl {
    UINT Id = NextMenuId++;
};

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<TImpl>())
{
    ItemsById()[FImpl->Id] = this;
}

TMenuItem::~TMenuItem()
{
    // From here on a late command with this identifier finds nothing in RunMenuCommand instead of
    // a dead item.
    ItemsById().erase(FImpl->Id);
    if (FParent)
        FParent->Remove(this);
    if (FMainMenu)
        FMainMenu->Remove(this);
    // The children are not destroyed here; they only lose their pointer to this item, which
    // UpdateShortCuts would otherwise follow.
    for (TMenuItem* Item : FItems)
        Item->FParent = nullptr;
    FItems.clear();
    UpdateShortCuts();
}

void TMenuItem::SetCaption(const std::string& Value)
{
    FCaption = Value;
    UpdateText();
}

void TMenuItem::SetShortCut(TShortCut Value)
{
    FShortCut = Value;
    UpdateText();
}

void TMenuItem::UpdateText()
{
    // Nothing is stored for the text: AppendItems composes it from caption and key when the bar is
    // rebuilt.
    UpdateShortCuts();
}

void TMenuItem::SetEnabled(bool Value)
{
    FEnabled = Value;
    UpdateShortCuts();
}

void TMenuItem::SetVisible(bool Value)
{
    FVisible = Value;
    UpdateShortCuts();
}

void TMenuItem::AttachNative(TMenuItem* /*Item*/)
{
    UpdateShortCuts();
}

void TMenuItem::DetachNative(TMenuItem* /*Item*/)
{
    UpdateShortCuts();
}

void TMenuItem::UpdateShortCuts()
{
    // A Win32 menu has no hidden items: the menu bar is rebuilt from the
    // tree whenever an item changes. Shortcut keys are looked up in the tree
    // when pressed (RunMenuShortCut), whatever is shown.
    const TMenuItem* Root = this;
    while (Root->FParent)
        Root = Root->FParent;
    // The main menu is read from the topmost item only. A tree in no menu, or in a menu without a
    // form, has no bar to rebuild.
    if (Root->FMainMenu && Root->FMainMenu->Form())
        Root->FMainMenu->AttachTo(Root->FMainMenu->Form());
}

struct TMainMenu::TImpl {
    HMENU Bar = nullptr;  // on the form's window while attached

    // Appends the visible items (and their visible submenus) to Menu.
    static void AppendItems(HMENU Menu, const std::vector<TMenuItem*>& Items)
    {
        for (TMenuItem* Item : Items) {
            if (!Item->Visible())
                continue;
            const UINT Grayed = Item->Enabled() ? 0 : MF_GRAYED;
            // An item with children becomes a popup, which has no command identifier and shows no
            // key. Once appended, Sub belongs to Menu and is destroyed along with it.
            if (Item->Count() > 0) {
                HMENU Sub = CreatePopupMenu();
                std::vector<TMenuItem*> Children;
                for (int I = 0; I < Item->Count(); ++I)
                    Children.push_back(Item->Items(I));
                AppendItems(Sub, Children);
                AppendMenuA(Menu, MF_POPUP | Grayed, reinterpret_cast<UINT_PTR>(Sub), Item->Caption().c_str());
            } else {
                // The key is shown as text; it acts through RunMenuShortCut.
                std::string Text = Item->Caption();
                // Win32 sets the part after the tab in a column of its own.
                if (Item->ShortCut())
                    Text += "\t" + ShortCutToText(Item->ShortCut());
                AppendMenuA(Menu, MF_STRING | Grayed, Item->FImpl->Id, Text.c_str());
            }
        }
    }
};

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<TImpl>())
{
}

TMainMenu::~TMainMenu()
{
    // The bar is taken off the window first, and only if it is still this one, so that the window
    // is not left with a destroyed menu.
    if (FForm)
        if (HWND Window = detail::Hwnd(FForm->Handle()); Window && GetMenu(Window) == FImpl->Bar)
            ::SetMenu(Window, nullptr);
    FForm = nullptr;
    for (TMenuItem* Item : FItems)
        Item->FMainMenu = nullptr;
    FItems.clear();
    if (FImpl->Bar)
        DestroyMenu(FImpl->Bar);
}

void TMainMenu::Add(TMenuItem* Item)
{
    if (!Item)
        return;
    // An item has one place at a time, so it leaves its old one first. Adding an item again to the
    // same menu moves it to the end.
    if (Item->FParent)
        Item->FParent->Remove(Item);
    if (Item->FMainMenu)
        Item->FMainMenu->Remove(Item);
    Item->FMainMenu = this;
    FItems.push_back(Item);
    if (FForm)
        AttachTo(FForm);
}

void TMainMenu::Remove(TMenuItem* Item)
{
    std::erase(FItems, Item);
    Item->FMainMenu = nullptr;
    if (FForm)
        AttachTo(FForm);
}

void TMainMenu::AttachTo(TForm* Form)
{
    // Noted even when the form has no window yet, so that a later change to the menu tries again.
    FForm = Form;
    HWND Window = Form ? detail::Hwnd(Form->Handle()) : nullptr;
    if (!Window)
        return;
    HMENU Bar = CreateMenu();
    TImpl::AppendItems(Bar, FItems);
    ::SetMenu(Window, Bar);
    // SetMenu does not destroy the bar it replaces. The old one goes only now that the window
    // shows the new one; its submenus go with it.
    if (FImpl->Bar)
        DestroyMenu(FImpl->Bar);
    FImpl->Bar = Bar;
    DrawMenuBar(Window);
}

TNativeMenu* TMainMenu::MenuBarHandle() const
{
    return detail::NativeMenu(FImpl->Bar);
}

namespace detail {

bool RunMenuShortCut(TForm& Form, int VirtualKey)
{
    TMainMenu* Menu = Form.Menu();
    if (!Menu || !IsFunctionKey(VirtualKey))
        return false;
    for (int I = 0; I < Menu->Count(); ++I) {
        TMenuItem* Item = FindShortCut(Menu->Items(I), VirtualKey);
        if (!Item)
            continue;
        // The search ends at the first bound item of this branch, even an inactive one: with F5 on
        // items in two top-level menus and the first inactive, the second does not run. False lets
        // ProcessMessage handle the key as an ordinary one.
        if (!Item->ShortCutActive())
            return false;
        GuardedCall([Item] { Item->Click(); });
        return true;
    }
    return false;
}

void RunMenuCommand(int Id)
{
    auto It = ItemsById().find(static_cast<UINT>(Id));
    if (It == ItemsById().end())
        return;
    TMenuItem* Item = It->second;
    GuardedCall([Item] { Item->Click(); });
}

}  // namespace detail

}  // namespace vcl
