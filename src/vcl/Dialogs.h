// The modal message box and the file open/save dialogs, each with a hook
// that sees and answers them in place of a person: tests use both, and a
// front end without windows (corlith-flash) takes the message boxes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "vcl/Classes.h"

namespace vcl {

enum TMsgDlgType { mtInformation, mtError };

// Shows Msg in a modal box with one OK button and returns mrOk when it is
// closed. Callable from any thread: off the main thread it runs there
// through Synchronize.
int MessageDlg(const std::string& Msg, TMsgDlgType Type);

// When set, MessageDlg calls Hook (on the main thread) instead of showing a
// box and returns its result. An empty function removes the hook.
void SetMessageDlgHook(std::function<int(const std::string& Msg, TMsgDlgType Type)> Hook);

// Dialog options, as flags.
enum : unsigned {
    ofOverwritePrompt = 1u << 0,  // save: ask before replacing a file
    ofHideReadOnly = 1u << 1,     // no "open read-only" choice (there is none here)
    ofCreatePrompt = 1u << 2,     // open: a name of a file that does not exist is accepted
    ofEnableSizing = 1u << 3,     // the dialog can be resized (always so here)
};
using TOpenOptions = unsigned;

struct TFileDialogRequest {
    enum TKind { fdOpen, fdSave } Kind;
    std::string Filter;   // as stored: "Name|*.a;*.b|Name2|*.*"
    TOpenOptions Options;
    std::string FileName; // the dialog's current file name
};

// When set, Execute calls Hook instead of showing a dialog: a name means the
// user chose it, nullopt that the dialog was cancelled.
void SetFileDialogHook(std::function<std::optional<std::string>(const TFileDialogRequest&)> Hook);

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

    const std::string& Filter() const { return FFilter; }
    void SetFilter(const std::string& Value) { FFilter = Value; }
    TOpenOptions Options() const { return FOptions; }
    void SetOptions(TOpenOptions Value) { FOptions = Value; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }

    // Shows the dialog modally. True when the user chose a file, which is
    // then in FileName; false on cancel, FileName unchanged. Main thread.
    bool Execute();

protected:
    TOpenDialog(TComponent* AOwner, TFileDialogRequest::TKind Kind) : TComponent(AOwner), FKind(Kind) {}

private:
    TFileDialogRequest::TKind FKind = TFileDialogRequest::fdOpen;
    std::string FFilter;
    TOpenOptions FOptions = ofHideReadOnly | ofEnableSizing;
    std::string FFileName;
};

class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner, TFileDialogRequest::fdSave) {}
};

}  // namespace vcl
