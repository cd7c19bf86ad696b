// The main menu and its items with function-key shortcuts.
//
// A shortcut runs its item only when the item and every menu above it are
// enabled; whether they are visible does not matter. The menu shows the key
// as text only; each item with a shortcut has its own shortcut on its form,
// which checks these flags itself. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/Classes.h"

namespace vcl {

// The window system's menu bar, opaque to the program (see TNativeWidget).
struct TNativeMenu;

class TForm;
class TMainMenu;

// Shortcuts are the virtual-key codes of function keys without modifiers.
using TShortCut = int;
constexpr TShortCut VK_F1 = 112, VK_F2 = 113, VK_F3 = 114, VK_F4 = 115, VK_F5 = 116,
                    VK_F6 = 117, VK_F7 = 118, VK_F8 = 119, VK_F9 = 120, VK_F10 = 121,
                    VK_F11 = 122, VK_F12 = 123;

// "F8" for VK_F8; "" for 0 or a key this layer does not know.
std::string ShortCutToText(TShortCut ShortCut);

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    // Kept only: menu hints have no visible effect.
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& Value) { FHint = Value; }

    // Adds Item at the end of this item's submenu (moving it from any other).
    void Add(TMenuItem* Item);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    TMenuItem* Parent() const { return FParent; }

    // Runs OnClick; its exceptions reach the caller. Chosen from the menu or
    // by its shortcut it runs through the application's exception handler.
    void Click();
    // True when the item and every menu above it are enabled.
    bool ShortCutActive() const;

    TNotifyEvent OnClick;

private:
    friend class TMainMenu;
    void Remove(TMenuItem* Item);
    // The backend's part of Add and Remove: shows the item in this item's
    // submenu of the window system, or takes it out.
    void AttachNative(TMenuItem* Item);
    void DetachNative(TMenuItem* Item);
    void UpdateText();
    // Creates or drops the item's shortcut (and those below it) to match
    // the form that its menu is attached to.
    void UpdateShortCuts();
    TForm* Form() const;

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    std::string FCaption;
    std::string FHint;
    TShortCut FShortCut = 0;
    bool FEnabled = true;
    bool FVisible = true;
    TMenuItem* FParent = nullptr;
    TMainMenu* FMainMenu = nullptr;  // set on the items directly in a main menu
    std::vector<TMenuItem*> FItems;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner);
    ~TMainMenu() override;

    // Adds a top-level item to the menu bar.
    void Add(TMenuItem* Item);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    TForm* Form() const { return FForm; }

    // Used by TForm::SetMenu.
    void AttachTo(TForm* Form);
    TNativeMenu* MenuBarHandle() const;

private:
    friend class TMenuItem;
    void Remove(TMenuItem* Item);

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    TForm* FForm = nullptr;
    std::vector<TMenuItem*> FItems;
};

}  // namespace vcl
