#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>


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

}  // namespace

struct TApplication::TImpl {
    std::unique_ptr<QApplication> OwnApp;  // only when Initialize made it
    QEventLoop* RunLoop = nullptr;         // set while Run's loop runs
};

TApplication::TApplication() : TComponent(nullptr), FImpl(std::make_unique<TImpl>())
{
    TakeOver();
}

TApplication::~TApplication()
{
    HandBack();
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

}  // namespace vcl
