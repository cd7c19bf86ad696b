// The application object: form creation order, the message loop, the
// default exception handler and Synchronize reaching the main thread.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "VclTestFixture.h"
#include "vcl/StdCtrls.h"
#include "vcl/SysUtils.h"
#include "vcl/Thread.h"
#include "vcl/qt/QtHandles.h"

using namespace testsupport;

namespace {

// Records what its reference pointed at when DoCreate ran, and the order of
// DoDestroy against its components' destruction.
struct TLog {
    // Filled in the order things happen, so comparing the whole vector checks the order as well as
    // the entries.
    std::vector<std::string> Events;
};

// Writes its entry from the destructor, which marks the moment the form frees the components it
// owns.
class TLoggingLabel : public vcl::TLabel {
public:
    TLoggingLabel(vcl::TForm* Form, TLog& Log) : vcl::TLabel(Form, Form), FLog(Log) {}
    ~TLoggingLabel() override { FLog.Events.push_back("component destroyed"); }

private:
    TLog& FLog;
};

class TLoggingForm;
// At file level so that DoCreate can compare it with this while CreateForm is still running.
TLoggingForm* LoggingForm = nullptr;
// Has to point to a live log before CreateForm, since the form's constructor dereferences it, and
// until the form is destroyed, since DoDestroy writes to it.
TLog* CurrentLog = nullptr;

class TLoggingForm : public vcl::TForm {
public:
    explicit TLoggingForm(vcl::TComponent* Owner) : vcl::TForm(Owner)
    {
        // Not deleted by the test: the form owns the label and frees it, which the "component
        // destroyed" entry confirms.
        new TLoggingLabel(this, *CurrentLog);
    }
    bool ReferenceSetInCreate = false;

protected:
    // True only if CreateForm stored the new form in the caller's variable before it called
    // DoCreate, so that a handler can already use that variable.
    void DoCreate() override { ReferenceSetInCreate = LoggingForm == this; }
    void DoDestroy() override { CurrentLog->Events.push_back("DoDestroy"); }
};

class ApplicationTest : public VclTest {};

TEST_F(ApplicationTest, CreateFormSetsReferenceBeforeDoCreateAndDestroysInOrder)
{
    TLog Log;
    CurrentLog = &Log;
    vcl::Application->CreateForm(LoggingForm);
    ASSERT_NE(LoggingForm, nullptr);
    EXPECT_TRUE(LoggingForm->ReferenceSetInCreate);
    EXPECT_EQ(vcl::Application->MainForm(), LoggingForm);
    EXPECT_EQ(LoggingForm->Owner(), vcl::Application);

    vcl::Application->DestroyForms();
    // DoDestroy has to come first, while the components still exist for a handler to use.
    EXPECT_EQ(Log.Events, (std::vector<std::string>{"DoDestroy", "component destroyed"}));
    EXPECT_EQ(vcl::Application->MainForm(), nullptr);
    // The form is gone, so the file-level pointer must not go on naming it.
    LoggingForm = nullptr;
}

// An exception as HandleException receives it, with the text its box has to show.
struct TMessageCase {
    std::exception_ptr Error;
    std::string Message;
};

TEST_F(ApplicationTest, HandleExceptionShowsTheMessageInAnErrorBox)
{
    // One case for each kind of thrown object: the toolkit's own exception, a standard one, and an
    // int, which carries no text and so gets the fixed message.
    const TMessageCase Cases[] = {
        {std::make_exception_ptr(vcl::EConvertError("'' is not a valid integer value")),
         "'' is not a valid integer value"},
        {std::make_exception_ptr(std::runtime_error("disk gone")), "disk gone"},
        {std::make_exception_ptr(42), "An unknown error occurred"},
    };
    for (const TMessageCase& Case : Cases) {
        // Emptied for each case, so that the size of 1 below counts this case's box alone.
        Boxes.clear();
        vcl::Application->HandleException(Case.Error);
        ASSERT_EQ(Boxes.size(), 1u) << Case.Message;
        EXPECT_EQ(Boxes[0].first, Case.Message);
        EXPECT_EQ(Boxes[0].second, vcl::mtError);
    }
}

// The whole loop in one test: the built-in application runs only once.
TEST_F(ApplicationTest, RunShowsErrorOfAClickHandlerAndGoesOnAndRunsSynchronize)
{
    vcl::TForm* MainForm = nullptr;
    vcl::Application->CreateForm(MainForm);
    auto* Button = new vcl::TButton(MainForm, MainForm);
    int Clicks = 0;
    // The handler counts before it throws, so Clicks goes up even though each call ends in an
    // exception.
    Button->OnClick = [&](vcl::TObject*) {
        ++Clicks;
        throw vcl::Exception("COM: broken");
    };
    std::atomic<bool> SynchronizedOnMain{false};
    std::thread Worker;

    auto* Qt = static_cast<QPushButton*>(vcl::QtWidget(Button->Handle()));
    // A zero timer fires only when events are processed, so the clicks happen inside the loop that
    // Run starts.
    QTimer::singleShot(0, Qt, [&] {
        Qt->click();  // throws inside Qt's signal: must reach the box only
        Qt->click();  // the loop goes on and the button still works
        Worker = std::thread([&] {
            // The thread check comes before the Close, which ends the loop that serves these
            // calls.
            vcl::Synchronize([&] { SynchronizedOnMain = vcl::IsMainThread(); });
            vcl::Synchronize([&] { MainForm->Close(); });
        });
    });
    // A failure of the wake-up must not hang the suite.
    QTimer Guard;
    Guard.setSingleShot(true);
    QObject::connect(&Guard, &QTimer::timeout, [] { vcl::Application->Terminate(); });
    Guard.start(std::chrono::duration_cast<std::chrono::milliseconds>(kEventWait));

    vcl::Application->Run();
    // Joined only after Run: the worker needs the main thread's loop to serve its calls, so a join
    // before it would leave both waiting.
    Worker.join();

    EXPECT_EQ(Clicks, 2);
    // One box for each of the two clicks: the first error didn't stop the second from being
    // reported.
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].first, "COM: broken");
    EXPECT_EQ(Boxes[0].second, vcl::mtError);
    EXPECT_TRUE(SynchronizedOnMain.load());
    // A single-shot timer stays active until it fires, so an active one means that Close ended the
    // loop in time.
    EXPECT_TRUE(Guard.isActive()) << "the loop ended by the guard, not by Close";
    EXPECT_EQ(vcl::Application->MainForm(), nullptr);  // Run destroyed the forms
}

TEST_F(ApplicationTest, SynchronizeRunsWhileAModalFormIsOpen)
{
    vcl::TForm Form(nullptr);
    std::thread Worker;
    bool Ran = false;
    // The worker is started from within the modal loop. The main thread stays in ShowModal
    // meanwhile, so only that loop can run the two calls.
    WhenModal([&] {
        Worker = std::thread([&] {
            vcl::Synchronize([&] { Ran = vcl::IsMainThread(); });
            vcl::Synchronize([&] { Form.SetModalResult(vcl::mrOk); });
        });
    });
    // The way out if the calls never run: the form then ends with mrCancel and the comparison
    // below fails instead of hanging. The form's widget is the timer's context, so the callback,
    // which refers to Form, is dropped once that widget is destroyed.
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kEventWait),
                       vcl::QtWidget(Form.Handle()), [&] { Form.SetModalResult(vcl::mrCancel); });
    EXPECT_EQ(Form.ShowModal(), vcl::mrOk);
    // The join also makes the write to Ran visible here, so a plain bool is enough.
    Worker.join();
    EXPECT_TRUE(Ran);
}

TEST_F(ApplicationTest, SynchronizeRunsWhileAMessageBoxIsOpen)
{
    vcl::SetMessageDlgHook(nullptr);  // the real box this time
    std::thread Worker;
    bool Ran = false;
    WhenModal([&] {
        Worker = std::thread([&] {
            vcl::Synchronize([&] {
                Ran = true;
                // The box is made inside MessageDlg and the test has no pointer to it, so it is
                // looked up as the active modal widget.
                if (QWidget* Box = QApplication::activeModalWidget())
                    Box->close();
            });
        });
    });
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kEventWait), [] {
        if (QWidget* Box = QApplication::activeModalWidget())
            Box->close();
    });
    EXPECT_EQ(vcl::MessageDlg("System Programmed OK", vcl::mtInformation), vcl::mrOk);
    Worker.join();
    // The timer closes the box in the same way as the worker does, so it is Ran, not the result,
    // that shows the synchronized call was served.
    EXPECT_TRUE(Ran);
}

}  // namespace

namespace {

// A second application object takes over the global pointer for its lifetime and gives it back
// when destroyed. Forms made through it are its own: the built-in application's main form stays
// null.
TEST_F(ApplicationTest, ApplicationMadeByTheProgramStandsInUntilItGoes)
{
    vcl::TApplication* BuiltIn = vcl::Application;
    {
        vcl::TApplication App;
        EXPECT_EQ(vcl::Application, &App);
        App.Initialize();
        vcl::TForm* Main = nullptr;
        App.CreateForm(Main);
        EXPECT_EQ(App.MainForm(), Main);
        EXPECT_EQ(BuiltIn->MainForm(), nullptr);
        // Closing the main form (as its close box does) ends App's loop.
        QTimer::singleShot(0, vcl::QtWidget(Main->Handle()), [&] { vcl::QtWidget(Main->Handle())->close(); });
        // Declared after App and so destroyed before it; the handler calls App and must not
        // outlive it.
        QTimer Guard;
        Guard.setSingleShot(true);
        QObject::connect(&Guard, &QTimer::timeout, [&] { App.Terminate(); });
        Guard.start(std::chrono::duration_cast<std::chrono::milliseconds>(kEventWait));
        App.Run();
        EXPECT_TRUE(Guard.isActive()) << "the loop ended by the guard, not by the close box";
        EXPECT_EQ(App.MainForm(), nullptr);
    }
    // Leaving the block destroyed App, which has to put the earlier pointer back for the tests
    // that follow.
    EXPECT_EQ(vcl::Application, BuiltIn);
}

}  // namespace
