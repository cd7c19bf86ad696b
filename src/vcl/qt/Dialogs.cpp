/*
 * Shows message boxes and file choosers as Qt dialogs, run modally over the window that
 * OwnerWindow picks. The filter text of a file request is first turned into Qt's form by
 * QtFileFilter, which cuts it with Split at '|' and then at ';'. Both dialogs block the caller
 * until they are closed.
 */
#include "vcl/Dialogs.h"
#include "vcl/DialogBackend.h"
#include "vcl/qt/FileFilter.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdio>
#include <mutex>

#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/qt/WidgetSupport.h"
#include "vcl/qt/WindowPlacement.h"

namespace vcl {

namespace {

// Empty pieces are kept: "a||b" gives "a", "" and "b", and an empty Text gives one empty piece.
std::vector<std::string> Split(const std::string& Text, char Separator)
{
    std::vector<std::string> Parts;
    size_t Start = 0;
    for (;;) {
        const size_t End = Text.find(Separator, Start);
        Parts.push_back(Text.substr(Start, End - Start));
        if (End == std::string::npos)
            return Parts;
        Start = End + 1;
    }
}

}  // namespace

int detail::ShowMessageBox(const std::string& Msg, TMsgDlgType Type)
{
    if (!QCoreApplication::instance()) {
        // No window system yet (a failure during start-up): say it on stderr.
        std::fprintf(stderr, "%s\n", Msg.c_str());
        return mrOk;
    }
    // With its owner as parent the box opens centred over it and stays above
    // it (a top-level child inherits neither font nor colours).
    QMessageBox Box(Type == mtError ? QMessageBox::Critical : QMessageBox::Information,
                    Type == mtError ? QStringLiteral("Error") : QStringLiteral("Information"),
                    detail::ToQString(Msg), QMessageBox::Ok, detail::OwnerWindow());
    Box.exec();
    return mrOk;
}

std::string QtFileFilter(const std::string& Filter)
{
    if (Filter.empty())
        return {};
    const std::vector<std::string> Parts = Split(Filter, '|');
    std::string Result;
    // Parts alternate between label and patterns. A last label without patterns is dropped:
    // "A|*.a|B" has three parts and gives just "A (*.a)".
    for (size_t I = 0; I + 1 < Parts.size(); I += 2) {
        std::string Patterns;
        for (const std::string& Pattern : Split(Parts[I + 1], ';')) {
            if (!Patterns.empty())
                Patterns += ' ';
            // "*.*" means every file; on Linux a name need not have a dot.
            Patterns += Pattern == "*.*" ? "*" : Pattern;
        }
        if (!Result.empty())
            Result += ";;";
        Result += Parts[I] + " (" + Patterns + ")";
    }
    return Result;
}

std::optional<std::string> detail::ChooseFile(const TFileDialogRequest& Request)
{
    QFileDialog Dialog(OwnerWindow());  // centred over it, above it
    Dialog.setNameFilter(ToQString(QtFileFilter(Request.Filter)));
    if (!Request.FileName.empty())
        Dialog.selectFile(ToQString(Request.FileName));
    if (Request.Kind == TFileDialogRequest::fdSave) {
        Dialog.setAcceptMode(QFileDialog::AcceptSave);
        Dialog.setFileMode(QFileDialog::AnyFile);
        // Qt asks before overwriting by default, so the question is switched off unless the
        // request wants it.
        if (!(Request.Options & ofOverwritePrompt))
            Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        Dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // AnyFile accepts a name that does not exist yet, which ofCreatePrompt needs; ExistingFile
        // refuses one.
        Dialog.setFileMode((Request.Options & ofCreatePrompt) ? QFileDialog::AnyFile
                                                               : QFileDialog::ExistingFile);
    }
    // A cancelled dialog ends in nullopt, so callers can tell it from a chosen name.
    if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
        return FromQString(Dialog.selectedFiles().front());
    return std::nullopt;
}

}  // namespace vcl
