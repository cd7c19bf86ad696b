/*
 * Lets a test wait for a form by running Qt's event loop in place instead of sleeping, so that
 * timers, painting and Synchronize calls go on meanwhile.
 */
#include "support/QtTestSupport.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/Thread.h"
#include "vcl/qt/QtHandles.h"

namespace testsupport {

bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit)
{
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    // Done() is asked before the clock, so a condition that already holds succeeds even with a
    // zero limit.
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= Deadline)
            return false;
        vcl::CheckSynchronize();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds Time)
{
    const auto Deadline = std::chrono::steady_clock::now() + Time;
    // The extra second lets the condition end the wait, not the limit.
    PumpUntil([&] { return std::chrono::steady_clock::now() >= Deadline; }, Time + 1s);
}

bool SendShortcutKey(vcl::TForm& Form, int VirtualKey)
{
    QWidget* Window = vcl::QtWidget(Form.Handle());
    if (!Window)
        return false;
    Form.Show();
    QApplication::setActiveWindow(Window);
    if (!QTest::qWaitForWindowActive(Window))
        return false;
    // Function keys are consecutive in both numberings: VK_F1 + 2 becomes Key_F3.
    QTest::keyClick(Window, static_cast<Qt::Key>(Qt::Key_F1 + (VirtualKey - vcl::VK_F1)));
    return true;
}

void WhenModal(std::function<void()> Action)
{
    auto* Timer = new QTimer;
    auto Deadline = std::chrono::steady_clock::now() + kEventWait;
    QObject::connect(Timer, &QTimer::timeout, Timer, [Timer, Action = std::move(Action), Deadline] {
        if (!QApplication::activeModalWidget() && std::chrono::steady_clock::now() < Deadline)
            return;
        // Stopped before Action, which may run an event loop of its own and would otherwise be
        // called again.
        Timer->stop();
        Timer->deleteLater();
        Action();
    });
    Timer->start(5);
}

}  // namespace testsupport
