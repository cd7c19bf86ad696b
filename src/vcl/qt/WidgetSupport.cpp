/*
 * Carries calls and text between Qt and the toolkit: exceptions end in
 * Application->HandleException, work from other threads is queued to the main event loop, and
 * strings cross as UTF-8.
 */
#include "vcl/qt/WidgetSupport.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include "vcl/Forms.h"
#include "vcl/Thread.h"

namespace vcl::detail {

void GuardedCall(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (...) {
        Application->HandleException(std::current_exception());
    }
}

void RunOnMainThread(QObject* Context, std::function<void()> Call)
{
    if (IsMainThread()) {
        GuardedCall(Call);
        return;
    }
    QMetaObject::invokeMethod(
        Context, [Call = std::move(Call)] { GuardedCall(Call); }, Qt::QueuedConnection);
}

QString ToQString(const std::string& Text)
{
    // Passing the length keeps text after an embedded null character.
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

std::string FromQString(const QString& Text)
{
    return Text.toUtf8().toStdString();
}

}  // namespace vcl::detail
