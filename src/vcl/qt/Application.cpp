#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

#include <cstdio>

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"
#include "vcl/Thread.h"

namespace vcl {

namespace {

// The Qt application that Initialize creates when the program has none.
int QtArgc = 1;
char QtArgv0[] = "corlith";
char* QtArgv[] = {QtArgv0, nullptr};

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

TApplication TheApplication;

}  // namespace

TApplication* Application = &TheApplication;

struct TApplication::TImpl {
    std::unique_ptr<QApplication> OwnApp;  // only when Initialize made it
    QEventLoop* RunLoop = nullptr;         // set while Run's loop runs
    TApplication* Previous = nullptr;      // the one this one stands in for
};

TApplication::TApplication() : TComponent(nullptr), FImpl(std::make_unique<TImpl>())
{
    // The newest application object is the program's (main() may make its
    // own in place of the built-in one).
    if (Application != this)
        FImpl->Previous = Application;
    Application = this;
}

TApplication::~TApplication()
{
    DestroyForms();
    if (Application == this)
        Application = FImpl->Previous ? FImpl->Previous : &TheApplication;
}

void TApplication::Initialize()
{
    if (!QCoreApplication::instance())
        FImpl->OwnApp = std::make_unique<QApplication>(QtArgc, QtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Synchronize keeps its own queue; the posted call only wakes whichever
    // event loop the main thread runs (the main loop or a modal one).
    SetSynchronizeWakeup([] {
        if (QCoreApplication* App = QCoreApplication::instance())
            QMetaObject::invokeMethod(App, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    });
}

void TApplication::SetTitle(const std::string& Value)
{
    FTitle = Value;
    if (QCoreApplication::instance())
        QCoreApplication::setApplicationName(QString::fromUtf8(Value.c_str()));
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

void TApplication::Run()
{
    if (FMainForm && !FTerminated.load()) {
        FMainForm->Show();
        QEventLoop Loop;
        FImpl->RunLoop = &Loop;
        while (!FTerminated.load() && FMainForm && FMainForm->Visible())
            Loop.exec();
        FImpl->RunLoop = nullptr;
    }
    DestroyForms();
    // A Qt application made here goes before main() returns, as Qt requires.
    FImpl->OwnApp.reset();
}

void TApplication::ProcessMessages()
{
    CheckSynchronize();
    QCoreApplication::processEvents();
}

void TApplication::Terminate()
{
    FTerminated.store(true);
    if (FImpl->RunLoop)
        FImpl->RunLoop->quit();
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
