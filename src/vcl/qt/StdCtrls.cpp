/*
 * Provides buttons, labels and combo boxes on top of Qt widgets. The constructors make the widget,
 * connect the user's clicks or choices to OnClick through GuardedCall where there are any, and
 * pass the widget to SetWidget. Captions, items and selection live in the widget itself, and the
 * methods read and write them there. Once the widget has gone, setters do nothing and getters
 * return an empty value, 0 or -1.
 */
#include "vcl/StdCtrls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "vcl/qt/WidgetSupport.h"

namespace vcl {

using detail::FromQString;
using detail::ToQString;

TButton::TButton(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent)
{
    auto* Button = new QPushButton;
    // With the button as context, Qt drops the connection when the button is destroyed.
    QObject::connect(Button, &QPushButton::clicked, Button, [this] {
        detail::GuardedCall([this] { Click(); });
    });
    SetWidget(NativeWidget(Button));
}

std::string TButton::Caption() const
{
    auto* Button = static_cast<QPushButton*>(QtWidget(Handle()));
    return Button ? FromQString(Button->text()) : std::string();
}

void TButton::SetCaption(const std::string& Value)
{
    if (auto* Button = static_cast<QPushButton*>(QtWidget(Handle())))
        Button->setText(ToQString(Value));
}

void TButton::SetFontHeight(int Pixels)
{
    if (QWidget* W = QtWidget(Handle())) {
        // Starts from the current font so that family and weight stay as they are.
        QFont Font = W->font();
        Font.setPixelSize(Pixels);
        W->setFont(Font);
    }
}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

TLabel::TLabel(TComponent* AOwner, TWinControl* AParent) : TControl(AOwner, AParent)
{
    SetWidget(NativeWidget(new QLabel));
}

std::string TLabel::Caption() const
{
    auto* Label = static_cast<QLabel*>(QtWidget(Handle()));
    return Label ? FromQString(Label->text()) : std::string();
}

void TLabel::SetCaption(const std::string& Value)
{
    if (auto* Label = static_cast<QLabel*>(QtWidget(Handle()))) {
        Label->setText(ToQString(Value));
        // A label does not grow with its text by itself, and a longer caption would be cut off.
        Label->adjustSize();
    }
}

namespace {

QComboBox* Box(const TComboBox& Combo)
{
    return static_cast<QComboBox*>(QtWidget(Combo.Handle()));
}

}  // namespace

TComboBox::TComboBox(TComponent* AOwner, TWinControl* AParent, TComboBoxStyle Style)
    : TControl(AOwner, AParent), FStyle(Style)
{
    auto* Combo = new QComboBox;
    Combo->setEditable(Style == csDropDown);
    // Keeps Qt from adding typed text to the list when Enter is pressed.
    if (Style == csDropDown)
        Combo->setInsertPolicy(QComboBox::NoInsert);
    // Qt emits activated for a choice by the user, not for changes from code, so SetItemIndex and
    // SetText do not call OnClick.
    QObject::connect(Combo, &QComboBox::activated, Combo, [this](int) {
        detail::GuardedCall([this] {
            if (OnClick)
                OnClick(this);
        });
    });
    SetWidget(NativeWidget(Combo));
}

std::vector<std::string> TComboBox::Items() const
{
    std::vector<std::string> Result;
    if (QComboBox* Combo = Box(*this))
        for (int I = 0; I < Combo->count(); ++I)
            Result.push_back(FromQString(Combo->itemText(I)));
    return Result;
}

void TComboBox::SetItems(const std::vector<std::string>& Items)
{
    QComboBox* Combo = Box(*this);
    if (!Combo)
        return;
    // Saved because clear also empties the edit field; what the user typed should survive a new
    // list.
    const QString Text = Combo->currentText();
    Combo->clear();
    for (const std::string& Item : Items)
        Combo->addItem(ToQString(Item));
    // Qt selects the first item added to an empty list, so the selection is taken back. This
    // empties the edit field as well, hence the text is restored last.
    Combo->setCurrentIndex(-1);
    if (FStyle == csDropDown)
        Combo->setEditText(Text);
}

int TComboBox::ItemCount() const
{
    return Box(*this) ? Box(*this)->count() : 0;
}

int TComboBox::ItemIndex() const
{
    return Box(*this) ? Box(*this)->currentIndex() : -1;
}

void TComboBox::SetItemIndex(int Index)
{
    QComboBox* Combo = Box(*this);
    if (!Combo)
        return;
    // An index out of range clears the selection: with three items, 3 and -5 both become -1.
    Combo->setCurrentIndex(Index >= 0 && Index < Combo->count() ? Index : -1);
}

std::string TComboBox::Text() const
{
    QComboBox* Combo = Box(*this);
    if (!Combo)
        return {};
    // Typed text may match no item, so the edit field is read here rather than the selected item.
    if (FStyle == csDropDown)
        return FromQString(Combo->currentText());
    return Combo->currentIndex() < 0 ? std::string() : FromQString(Combo->itemText(Combo->currentIndex()));
}

void TComboBox::SetText(const std::string& Value)
{
    QComboBox* Combo = Box(*this);
    if (!Combo)
        return;
    if (FStyle == csDropDown) {
        // Selecting an item rewrites the edit field, so the text is set afterwards. With no match
        // the index is -1 and Value still stands in the field.
        Combo->setCurrentIndex(Combo->findText(ToQString(Value), Qt::MatchExactly));
        Combo->setEditText(ToQString(Value));
    } else {
        // Without an edit field, a Value that is not in the list leaves nothing selected, and Text
        // then returns an empty string.
        Combo->setCurrentIndex(Combo->findText(ToQString(Value), Qt::MatchExactly));
    }
}

void TComboBox::SetItemHint(int Index, const std::string& Hint)
{
    QComboBox* Combo = Box(*this);
    if (Combo && Index >= 0 && Index < Combo->count())
        Combo->setItemData(Index, ToQString(Hint), Qt::ToolTipRole);
}

}  // namespace vcl
