// The parts of TApplication that do not touch the window system: the form
// list, the main form, and the default exception handler's box. Built into
// the window layer of either system.
#include <cstdio>

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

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
