// Standard controls: push button, label and combo box. Main thread only
// (Enabled and Visible as in TControl).
#pragma once

#include <string>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/StringList.h"

namespace vcl {

class TButton : public TControl {
public:
    TButton(TComponent* AOwner, TWinControl* AParent);

    std::string Caption() const;
    void SetCaption(const std::string& Value);
    void SetFontHeight(int Pixels);
    // Runs OnClick; its exceptions reach the caller. A click by the user
    // runs it through the application's exception handler.
    void Click();

    TNotifyEvent OnClick;
};

class TLabel : public TControl {
public:
    TLabel(TComponent* AOwner, TWinControl* AParent);

    std::string Caption() const;
    void SetCaption(const std::string& Value);
};

// csDropDownList: choice from the list only; csDropDown: the text can also
// be edited.
enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TControl {
public:
    TComboBox(TComponent* AOwner, TWinControl* AParent, TComboBoxStyle Style = csDropDownList);

    TComboBoxStyle Style() const { return FStyle; }
    std::vector<std::string> Items() const;
    // Replaces the entries; no entry is selected afterwards (an editable box
    // keeps its text).
    void SetItems(const std::vector<std::string>& Items);
    void SetItems(const TStringList& Items) { SetItems(Items.Items()); }
    int ItemCount() const;
    // -1 when no entry is selected.
    int ItemIndex() const;
    // An index outside the list selects nothing.
    void SetItemIndex(int Index);
    // The selected entry ("" when none); for an editable box the edit text.
    std::string Text() const;
    // Editable box: sets the edit text. List box: selects the entry with
    // exactly this text, or nothing.
    void SetText(const std::string& Value);
    // A tooltip for one entry of the drop-down list.
    void SetItemHint(int Index, const std::string& Hint);

    // Runs when the user picks an entry.
    TNotifyEvent OnClick;

private:
    TComboBoxStyle FStyle;
};

}  // namespace vcl
