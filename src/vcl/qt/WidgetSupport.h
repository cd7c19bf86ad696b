// Helpers shared by the toolkit's widget files (not for the program).
#pragma once

#include <functional>
#include <string>

#include "vcl/qt/QtHandles.h"

class QObject;
class QString;

namespace vcl::detail {

// Runs Call; an exception that leaves it goes to Application->HandleException.
// Every handler that Qt starts (click, menu, shortcut, timer) runs through
// this: Qt must never see an exception.
void GuardedCall(const std::function<void()>& Call);

// Runs Call on the main thread: at once when called there, otherwise queued
// to the main thread's event loop and dropped when Context has been
// destroyed before it runs. Call runs guarded.
void RunOnMainThread(QObject* Context, std::function<void()> Call);

QString ToQString(const std::string& Text);
std::string FromQString(const QString& Text);

}  // namespace vcl::detail
