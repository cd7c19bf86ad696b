/*
 * Implements the button, label and combo box on the text, entries and index in the control's impl
 * data. The combo box setters change index and text together, and the style decides which of them
 * Text reads. Selecting an entry from the program does not run OnClick.
 */
#include "vcl/StdCtrls.h"

#include <algorithm>

#include "vcl/console/ControlImpl.h"

namespace vcl {

TButton::TButton(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent) {}

std::string TButton::Caption() const { return Impl().Text; }
void TButton::SetCaption(const std::string& Value) { Impl().Text = Value; }
void TButton::SetFontHeight(int) {}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

TLabel::TLabel(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent) {}

std::string TLabel::Caption() const { return Impl().Text; }
void TLabel::SetCaption(const std::string& Value) { Impl().Text = Value; }

TComboBox::TComboBox(TComponent* AOwner, TWinControl* AParent, TComboBoxStyle Style)
    : TControl(AOwner, AParent), FStyle(Style)
{
}

std::vector<std::string> TComboBox::Items() const { return Impl().Items; }

void TComboBox::SetItems(const std::vector<std::string>& Items)
{
    Impl().Items = Items;
    Impl().ItemIndex = -1;
    if (FStyle == csDropDownList)
        Impl().Text.clear();
}

int TComboBox::ItemCount() const { return static_cast<int>(Impl().Items.size()); }
int TComboBox::ItemIndex() const { return Impl().ItemIndex; }

void TComboBox::SetItemIndex(int Index)
{
    const bool Valid = Index >= 0 && Index < ItemCount();
    // With three entries, 2 selects the last one, while 3 and -1 both store -1. An editable box
    // then keeps its text.
    Impl().ItemIndex = Valid ? Index : -1;
    if (Valid)
        Impl().Text = Impl().Items[static_cast<size_t>(Index)];
    else if (FStyle == csDropDownList)
        Impl().Text.clear();
}

std::string TComboBox::Text() const
{
    if (FStyle == csDropDown)
        return Impl().Text;
    // The index needs no upper check: SetItems resets it to -1, and the other setters store only
    // -1 or a position in the list.
    return Impl().ItemIndex < 0 ? std::string() : Impl().Items[static_cast<size_t>(Impl().ItemIndex)];
}

void TComboBox::SetText(const std::string& Value)
{
    // Among equal entries the first one is selected.
    const auto It = std::find(Impl().Items.begin(), Impl().Items.end(), Value);
    Impl().ItemIndex = It == Impl().Items.end() ? -1 : static_cast<int>(It - Impl().Items.begin());
    // With entries "a" and "b", setting "c" gives index -1 in both styles; an editable box keeps
    // "c" as its text, a list box gets an empty one.
    Impl().Text = FStyle == csDropDown || Impl().ItemIndex >= 0 ? Value : std::string();
}

void TComboBox::SetItemHint(int, const std::string&) {}

}  // namespace vcl
