// Forms (top-level windows, plain or modal) and the application object with
// its message loop and default exception handler.
//
// Main thread only, except where a method says otherwise.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Controls.h"

namespace vcl {

class TMainMenu;

// bsSingle: a main window with system menu and minimize box; bsDialog: a
// dialog with a close box. Both have a fixed size: no resizing, no maximize.
enum TFormBorderStyle { bsSingle, bsDialog };
enum TPosition { poDesigned, poScreenCenter };

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& Value);
    void SetShowHint(bool Value);
    bool ShowHint() const { return FShowHint; }
    void SetBorderStyle(TFormBorderStyle Value);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    // The client area excludes the menu bar and the window frame.
    void SetClientSize(int AWidth, int AHeight);
    int ClientWidth() const { return FClientWidth; }
    int ClientHeight() const { return FClientHeight; }
    // Limits of the outer size. They are kept for the program to read; a
    // form of either border style has the fixed size of its client area and
    // menu, which the window system frames.
    void SetSizeLimits(int MinWidth, int MaxWidth, int MinHeight, int MaxHeight);
    int MinWidth() const { return FMinWidth; }
    int MaxWidth() const { return FMaxWidth; }
    int MinHeight() const { return FMinHeight; }
    int MaxHeight() const { return FMaxHeight; }
    void SetPosition(TPosition Value) { FPosition = Value; }
    void SetColor(TColor Value);
    void SetFont(const std::string& Name, int HeightPixels);
    void SetMenu(TMainMenu* Menu);
    TMainMenu* Menu() const { return FMenu; }
    // The control that gets the focus whenever the form is shown.
    void SetActiveControl(TControl* Control) { FActiveControl = Control; }

    void Show();
    void Hide();
    // Shows the form modal to the application and runs the event loop until
    // ModalResult becomes non-zero (closing the window gives mrCancel);
    // then hides the form and returns the result.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    // A non-zero value ends a modal display.
    void SetModalResult(int Value);
    // Ends a modal display with mrCancel; otherwise hides the form, and
    // closing the application's main form ends the application's loop.
    void Close();

    // Runs DoDestroy once; the application calls it just before it destroys
    // the form. Exceptions go to the application's handler.
    void BeforeDestruction();

    TNativeWidget* ClientHandle() const override;

protected:
    // Run by TApplication::CreateForm after the form's reference is set.
    virtual void DoCreate() {}
    // Run when the form is destroyed, before its components.
    virtual void DoDestroy() {}

private:
    friend class TApplication;
    struct TImpl;
    // The backend's: true while ShowModal runs.
    bool InModalLoop() const;
    void UpdateWindowFlags();
    void UpdateSize();

    std::unique_ptr<TImpl> FImpl;
    TMainMenu* FMenu = nullptr;
    TControl* FActiveControl = nullptr;
    TFormBorderStyle FBorderStyle = bsSingle;
    TPosition FPosition = poDesigned;
    bool FShowHint = false;
    bool FDestroying = false;
    bool FPlaced = false;  // moved to its position on the first show
    int FClientWidth = 320, FClientHeight = 240;  // a window of no size is never shown
    int FMinWidth = 0, FMaxWidth = 0, FMinHeight = 0, FMaxHeight = 0;
    int FModalResult = mrNone;
};

// The application object: owns the forms, runs the message loop and shows
// the exceptions that leave handlers. A built-in one exists for the whole
// process; an application object that the program makes (in main) takes its
// place as Application for its lifetime.
class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Creates the Qt application when none exists yet and installs the wake-up
    // that runs Synchronize calls on the main thread, also while a modal
    // window or box is open.
    void Initialize();
    std::string Title() const { return FTitle; }
    void SetTitle(const std::string& Value);

    // Creates a form owned by the application and sets Reference before the
    // form's DoCreate runs; the first form created becomes the main form.
    // An exception from DoCreate is shown by HandleException and the form
    // is kept, as the toolkit does.
    template <class T>
    void CreateForm(T*& Reference)
    {
        T* Form = new T(this);
        Reference = Form;
        FormCreated(Form);
    }
    TForm* MainForm() const { return FMainForm; }

    // Shows the main form and runs the message loop until the main form is
    // closed or Terminate is called; then destroys the forms, last created
    // first, each one's DoDestroy before its components, and the Qt
    // application that Initialize made, if any.
    void Run();
    void ProcessMessages();
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Destroys every form the application owns (Run does this at its end).
    void DestroyForms();

    // Shows the exception's message (Exception::Message(), else what()) in
    // an error box through MessageDlg. Never throws.
    void HandleException(std::exception_ptr Error);

private:
    friend class TForm;
    void FormCreated(TForm* Form);
    void FormDestroyed(TForm* Form);
    // Makes this object the program's Application (constructor).
    void TakeOver();
    // Destroys the forms and gives Application back to the object this one
    // stood in for, else to the built-in one (destructor).
    void HandBack();

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    TApplication* FPrevious = nullptr;  // the one this one stands in for
    std::string FTitle;
    TForm* FMainForm = nullptr;
    std::vector<TForm*> FForms;  // in order of creation
    std::atomic<bool> FTerminated{false};
};

// The program's application object; never null.
extern TApplication* Application;

}  // namespace vcl
