/*
 * Models forms without windows: most setters store their value, and Show and Hide only switch the
 * visible flag. ShowModal turns the event loop until SetModalResult supplies a result or the
 * application ends.
 */
#include "vcl/Forms.h"

#include "vcl/SysUtils.h"
#include "vcl/console/MainLoop.h"

namespace vcl {

struct TForm::TImpl {
    std::string Caption;
    bool Modal = false;  // set while ShowModal runs
};

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, nullptr), FImpl(std::make_unique<TImpl>())
{
    SetVisible(false);
}

TForm::~TForm()
{
    BeforeDestruction();
    // Called here, while the object is still a TForm and FImpl exists; in a base class destructor
    // neither would hold.
    DestroyComponents();
    if (auto* App = dynamic_cast<TApplication*>(Owner()))
        App->FormDestroyed(this);
}

TNativeWidget* TForm::ClientHandle() const
{
    return Handle();
}

std::string TForm::Caption() const
{
    return FImpl->Caption;
}

void TForm::SetCaption(const std::string& Value)
{
    FImpl->Caption = Value;
}

void TForm::SetShowHint(bool Value)
{
    FShowHint = Value;
}

void TForm::SetBorderStyle(TFormBorderStyle Value)
{
    FBorderStyle = Value;
}

void TForm::UpdateWindowFlags()
{
}

void TForm::SetClientSize(int AWidth, int AHeight)
{
    FClientWidth = AWidth;
    FClientHeight = AHeight;
}

void TForm::UpdateSize()
{
}

void TForm::SetSizeLimits(int MinWidth, int MaxWidth, int MinHeight, int MaxHeight)
{
    FMinWidth = MinWidth;
    FMaxWidth = MaxWidth;
    FMinHeight = MinHeight;
    FMaxHeight = MaxHeight;
}

void TForm::SetColor(TColor)
{
}

void TForm::SetFont(const std::string&, int)
{
}

void TForm::SetMenu(TMainMenu* Menu)
{
    FMenu = Menu;
}

void TForm::Show()
{
    SetVisible(true);
}

void TForm::Hide()
{
    SetVisible(false);
}

int TForm::ShowModal()
{
    // Tests for a ShowModal already running on this form, not for visibility; a second one would
    // reset the result the first is waiting for.
    if (FImpl->Modal)
        throw Exception("Cannot make a visible window modal");
    // A result left from an earlier run would end the loop before its first turn.
    FModalResult = mrNone;
    FImpl->Modal = true;
    Show();
    // Nobody can answer a form here but the program itself (a handler run
    // by the loop, or a test); the loop runs until it does or the
    // application ends.
    while (FModalResult == mrNone && !Application->Terminated())
        console::RunOnce(true);
    FImpl->Modal = false;
    Hide();
    return FModalResult == mrNone ? mrCancel : FModalResult;
}

void TForm::SetModalResult(int Value)
{
    FModalResult = Value;
    // The result is stored before the wake-up. When a timer's tick sets it, the flag left by Wake
    // makes the wait later in the same RunOnce return at once.
    if (Value != mrNone)
        console::Wake();
}

bool TForm::InModalLoop() const
{
    return FImpl->Modal;
}

}  // namespace vcl
