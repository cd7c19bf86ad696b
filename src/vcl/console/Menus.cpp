#include "vcl/Menus.h"

#include <algorithm>

namespace vcl {

// Without a window there are no keys: an item runs only when the program
// calls Click. The tree and the flags are kept as the window keeps them.

struct TMenuItem::TImpl {};

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<TImpl>()) {}

TMenuItem::~TMenuItem()
{
    if (FParent)
        FParent->Remove(this);
    if (FMainMenu)
        FMainMenu->Remove(this);
    for (TMenuItem* Item : FItems)
        Item->FParent = nullptr;
    FItems.clear();
}

void TMenuItem::SetCaption(const std::string& Value) { FCaption = Value; }
void TMenuItem::SetShortCut(TShortCut Value) { FShortCut = Value; }
void TMenuItem::UpdateText() {}
void TMenuItem::SetEnabled(bool Value) { FEnabled = Value; }
void TMenuItem::SetVisible(bool Value) { FVisible = Value; }

// No menu is shown: the tree alone is the menu.
void TMenuItem::AttachNative(TMenuItem*) {}
void TMenuItem::DetachNative(TMenuItem*) {}

void TMenuItem::UpdateShortCuts() {}

struct TMainMenu::TImpl {};

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<TImpl>()) {}

TMainMenu::~TMainMenu()
{
    FForm = nullptr;
    for (TMenuItem* Item : FItems)
        Item->FMainMenu = nullptr;
    FItems.clear();
}

void TMainMenu::Add(TMenuItem* Item)
{
    if (!Item)
        return;
    if (Item->FParent)
        Item->FParent->Remove(Item);
    if (Item->FMainMenu)
        Item->FMainMenu->Remove(Item);
    Item->FMainMenu = this;
    FItems.push_back(Item);
}

void TMainMenu::Remove(TMenuItem* Item)
{
    std::erase(FItems, Item);
    Item->FMainMenu = nullptr;
}

void TMainMenu::AttachTo(TForm* Form)
{
    FForm = Form;
}

TNativeMenu* TMainMenu::MenuBarHandle() const
{
    return nullptr;
}

}  // namespace vcl
