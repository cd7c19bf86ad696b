/*
 * Keeps a control's state in memory in place of a window: the bounds go into the impl data and are
 * read back from there, and the flags into atomics. Setting a widget or the focus does nothing.
 */
#include "vcl/Controls.h"

#include "vcl/Forms.h"
#include "vcl/console/ControlImpl.h"

namespace vcl {

// The search begins with Control itself, so a form yields itself; a null Control yields nullptr.
TForm* FormOf(TControl* Control)
{
    for (TControl* C = Control; C; C = C->Parent())
        if (auto* Form = dynamic_cast<TForm*>(C))
            return Form;
    return nullptr;
}

TControl::TControl(TComponent* AOwner, TWinControl* AParent)
    : TComponent(AOwner), FImpl(std::make_unique<TImpl>()), FParent(AParent)
{
}

TControl::~TControl() = default;

void TControl::SetWidget(TNativeWidget*)
{
}

TNativeWidget* TControl::Handle() const
{
    // The handle is the control's own address and so is valid only while the control lives.
    return NativeOf(const_cast<TControl*>(this));
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    FImpl->Left = ALeft;
    FImpl->Top = ATop;
    FImpl->Width = AWidth;
    FImpl->Height = AHeight;
}

int TControl::Left() const { return FImpl->Left; }
int TControl::Top() const { return FImpl->Top; }
int TControl::Width() const { return FImpl->Width; }
int TControl::Height() const { return FImpl->Height; }

void TControl::SetEnabled(bool Value)
{
    FEnabled.store(Value);
}

void TControl::SetVisible(bool Value)
{
    FVisible.store(Value);
}

void TControl::SetHint(const std::string& Value)
{
    FHint = Value;
}

void TControl::SetFocus()
{
}

}  // namespace vcl
