/*
 * Builds menus from Qt actions and gives function keys shortcuts of their own. Each item owns its
 * action, which the QMenu of the parent item or the bar of the main menu displays without owning
 * it. When an item moves, changes its key or its menu is attached to a form, UpdateShortCuts runs
 * down through the items below, because the form decides which window a shortcut belongs to.
 * Action and shortcut both end in Click.
 */
#include "vcl/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>

#include <algorithm>

#include "vcl/Forms.h"
#include "vcl/qt/WidgetSupport.h"

namespace vcl {

namespace {

bool IsFunctionKey(TShortCut ShortCut)
{
    return ShortCut >= VK_F1 && ShortCut <= VK_F12;
}

}  // namespace

struct TMenuItem::TImpl {
    // The menu is declared first so that the action, which refers to it,
    // goes first.
    std::unique_ptr<QMenu> Menu;   // made when the first item is added below
    QAction Action;
    QPointer<QShortcut> Shortcut;  // child of the form's window
    TShortCut ShortcutKey = 0;     // the key Shortcut was made for
};

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<TImpl>())
{
    QObject::connect(&FImpl->Action, &QAction::triggered, &FImpl->Action, [this] {
        detail::GuardedCall([this] { Click(); });
    });
}

TMenuItem::~TMenuItem()
{
    if (FParent)
        FParent->Remove(this);
    // Has to happen while the action still exists, because Remove takes it off the bar.
    if (FMainMenu)
        FMainMenu->Remove(this);
    // The items below are not deleted here. They lose their link to this parent, and their
    // shortcuts are worked out again without it.
    for (TMenuItem* Item : FItems) {
        Item->FParent = nullptr;
        Item->UpdateShortCuts();
    }
    FItems.clear();
    // Null if the form's window was destroyed first and took the shortcut with it.
    delete FImpl->Shortcut.data();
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
    UpdateShortCuts();
}

void TMenuItem::UpdateText()
{
    // The key is shown as text only: a shortcut on the action would follow
    // Qt's rule (visible and enabled), not ours.
    std::string Text = FCaption;
    if (FShortCut)
        Text += "\t" + ShortCutToText(FShortCut);
    FImpl->Action.setText(detail::ToQString(Text));
}

void TMenuItem::SetEnabled(bool Value)
{
    FEnabled = Value;
    FImpl->Action.setEnabled(Value);
}

void TMenuItem::SetVisible(bool Value)
{
    FVisible = Value;
    FImpl->Action.setVisible(Value);
}

void TMenuItem::AttachNative(TMenuItem* Item)
{
    // Made on demand because an action with a menu opens that menu when chosen; an item with
    // nothing below must stay a plain command.
    if (!FImpl->Menu) {
        FImpl->Menu = std::make_unique<QMenu>();
        FImpl->Action.setMenu(FImpl->Menu.get());
    }
    FImpl->Menu->addAction(&Item->FImpl->Action);
    Item->UpdateShortCuts();
}

void TMenuItem::DetachNative(TMenuItem* Item)
{
    if (FImpl->Menu)
        FImpl->Menu->removeAction(&Item->FImpl->Action);
    Item->UpdateShortCuts();
}

void TMenuItem::UpdateShortCuts()
{
    TForm* OnForm = Form();
    QWidget* Window = OnForm ? QtWidget(OnForm->Handle()) : nullptr;
    // Keys outside F1 to F12 count as 0 here: they appear in the item's text but get no QShortcut.
    const TShortCut Key = IsFunctionKey(FShortCut) ? FShortCut : 0;
    QShortcut* Current = FImpl->Shortcut.data();
    // A shortcut that already has the right window and key is kept, so repeated calls are
    // harmless.
    if (Current && (Current->parent() != Window || FImpl->ShortcutKey != Key)) {
        delete Current;
        Current = nullptr;
    }
    if (!Current && Window && Key) {
        // Both key ranges run in sequence: for VK_F3, Key - VK_F1 is 2, and Qt::Key_F1 + 2 is
        // Qt::Key_F3.
        auto* Shortcut = new QShortcut(QKeySequence(Qt::Key_F1 + (Key - VK_F1)), Window);
        Shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(Shortcut, &QShortcut::activated, Shortcut, [this] {
            // Asked at each key press, so a change in the item's state needs no new shortcut.
            if (ShortCutActive())
                detail::GuardedCall([this] { Click(); });
        });
        FImpl->Shortcut = Shortcut;
        FImpl->ShortcutKey = Key;
    }
    for (TMenuItem* Item : FItems)
        Item->UpdateShortCuts();
}

struct TMainMenu::TImpl {
    QPointer<QMenuBar> MenuBar;  // the form's window owns it once attached
};

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<TImpl>())
{
    FImpl->MenuBar = new QMenuBar;
}

TMainMenu::~TMainMenu()
{
    FForm = nullptr;
    // Remove is not used here, as it would erase from FItems while this loop walks through it.
    for (TMenuItem* Item : FItems) {
        Item->FMainMenu = nullptr;
        Item->UpdateShortCuts();
    }
    FItems.clear();
    delete FImpl->MenuBar.data();
}

void TMainMenu::Add(TMenuItem* Item)
{
    if (!Item)
        return;
    // An item sits in one place at a time, so it leaves its old parent or main menu first. Adding
    // it to the same main menu again moves it to the end.
    if (Item->FParent)
        Item->FParent->Remove(Item);
    if (Item->FMainMenu)
        Item->FMainMenu->Remove(Item);
    Item->FMainMenu = this;
    FItems.push_back(Item);
    if (FImpl->MenuBar)
        FImpl->MenuBar->addAction(&Item->FImpl->Action);
    Item->UpdateShortCuts();
}

void TMainMenu::Remove(TMenuItem* Item)
{
    std::erase(FItems, Item);
    if (FImpl->MenuBar)
        FImpl->MenuBar->removeAction(&Item->FImpl->Action);
    // Cleared before UpdateShortCuts, which would otherwise still find the form through this menu.
    Item->FMainMenu = nullptr;
    Item->UpdateShortCuts();
}

void TMainMenu::AttachTo(TForm* Form)
{
    FForm = Form;
    for (TMenuItem* Item : FItems)
        Item->UpdateShortCuts();
}

TNativeMenu* TMainMenu::MenuBarHandle() const
{
    return NativeMenu(FImpl->MenuBar.data());
}

}  // namespace vcl
