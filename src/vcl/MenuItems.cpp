// What a menu item does apart from the window system: its place in the menu
// tree, the text of its key, its click, whether its shortcut may run it, and
// the form its menu is on.
// Built into the toolkit layer of every backend.
#include "vcl/Menus.h"

namespace vcl {

std::string ShortCutToText(TShortCut ShortCut)
{
    return ShortCut >= VK_F1 && ShortCut <= VK_F12 ? "F" + std::to_string(ShortCut - VK_F1 + 1) : std::string();
}

void TMenuItem::Add(TMenuItem* Item)
{
    if (!Item || Item == this)
        return;
    if (Item->FParent)
        Item->FParent->Remove(Item);
    if (Item->FMainMenu)
        Item->FMainMenu->Remove(Item);
    Item->FParent = this;
    FItems.push_back(Item);
    AttachNative(Item);
}

void TMenuItem::Remove(TMenuItem* Item)
{
    std::erase(FItems, Item);
    Item->FParent = nullptr;
    DetachNative(Item);
}

void TMenuItem::Click()
{
    if (OnClick)
        OnClick(this);
}

bool TMenuItem::ShortCutActive() const
{
    for (const TMenuItem* Item = this; Item; Item = Item->FParent)
        if (!Item->FEnabled)
            return false;
    return true;
}

TForm* TMenuItem::Form() const
{
    const TMenuItem* Root = this;
    while (Root->FParent)
        Root = Root->FParent;
    return Root->FMainMenu ? Root->FMainMenu->Form() : nullptr;
}

}  // namespace vcl
