// The parts of TApplication and TForm that do not touch the window system:
// the built-in application object and the one standing in for it, the form
// list, the main form, closing a form, a form's last handler before it goes,
// and the default exception handler's box. Built into the toolkit layer of every
// backend.
#include <cstdio>

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"

namespace vcl {

void TForm::Close()
{
    if (InModalLoop()) {
        SetModalResult(mrCancel);
        return;
    }
    Hide();
    auto* App = dynamic_cast<TApplication*>(Owner());
    if (App && App->MainForm() == this)
        App->Terminate();
}

namespace {

TApplication TheApplication;

std::string MessageOf(std::exception_ptr Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const Exception& E) {
        return E.Message();
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        return "An unknown error occurred";
    }
}

}  // namespace

TApplication* Application = &TheApplication;

void TApplication::TakeOver()
{
    // The newest application object is the program's (main() may make its
    // own in place of the built-in one).
    if (Application != this)
        FPrevious = Application;
    Application = this;
}

void TApplication::HandBack()
{
    DestroyForms();
    if (Application == this)
        Application = FPrevious ? FPrevious : &TheApplication;
}

void TApplication::FormCreated(TForm* Form)
{
    FForms.push_back(Form);
    if (!FMainForm)
        FMainForm = Form;
    // The toolkit shows an error of the creation handler and keeps the form.
    try {
        static_cast<TForm*>(Form)->DoCreate();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TApplication::FormDestroyed(TForm* Form)
{
    std::erase(FForms, Form);
    if (FMainForm == Form)
        FMainForm = nullptr;
}

void TForm::BeforeDestruction()
{
    if (FDestroying)
        return;
    FDestroying = true;
    // An error of the handler is shown; the form goes all the same.
    try {
        DoDestroy();
    } catch (...) {
        Application->HandleException(std::current_exception());
    }
}

void TApplication::DestroyForms()
{
    while (!FForms.empty()) {
        TForm* Form = FForms.back();
        Form->BeforeDestruction();
        delete Form;  // removes itself from FForms and from the owner
    }
}

void TApplication::HandleException(std::exception_ptr Error)
{
    if (!Error)
        return;
    const std::string Message = MessageOf(Error);
    try {
        MessageDlg(Message, mtError);
    } catch (...) {
        // The box itself failed: the message must still reach someone.
        std::fprintf(stderr, "%s\n", Message.c_str());
    }
}

}  // namespace vcl
