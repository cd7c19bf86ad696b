// Progress bar and status bar with text panels.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vcl/Controls.h"

namespace vcl {

// Range Min..Max (0..100 by default); a position outside the range is held
// at its nearer end. Position may be set from any thread (stored at once,
// drawn on the main thread); the rest is main thread only.
class TProgressBar : public TControl {
public:
    TProgressBar(TComponent* AOwner, TWinControl* AParent);

    int Min() const { return FMin; }
    void SetMin(int Value);
    int Max() const { return FMax; }
    void SetMax(int Value);
    int Position() const { return FPosition.load(); }
    void SetPosition(int Value);

private:
    void Apply();

    int FMin = 0;                 // main thread
    int FMax = 100;               // main thread
    std::atomic<int> FPosition{0};  // written by any thread; drawn on main
};

// One text panel of fixed width.
class TStatusPanel {
public:
    // Panel: what shows the panel in the window system (its own label on
    // Qt, the bar itself on Win32); Index: its place in the bar.
    TStatusPanel(TNativeWidget* Panel, int Index, std::string Text);
    ~TStatusPanel();
    TStatusPanel(const TStatusPanel&) = delete;
    TStatusPanel& operator=(const TStatusPanel&) = delete;

    // Any thread.
    std::string Text() const;
    // Any thread: the text is stored at once and the panel is repainted on
    // the main thread (at once when called there; the console layer, which
    // has no window, tells its observer at once on the calling thread).
    void SetText(const std::string& Value);

private:
    // The backend's: shows the text now (main thread), or has Repaint run
    // on the main thread.
    void Repaint();
    void QueueRepaint();

    TNativeWidget* FPanel;  // owned by the status bar's widget; touched on main only
    int FIndex;
    // A repaint queued for the main thread holds this weakly: one that runs
    // after the panel has gone does nothing.
    std::shared_ptr<TStatusPanel*> FSelf = std::make_shared<TStatusPanel*>(this);
    mutable std::mutex FMutex;
    std::string FText;            // guarded by FMutex; written by any thread
    bool FRepaintQueued = false;  // guarded by FMutex
};

// The panels are added on the main thread before other threads use them.
class TStatusPanels {
public:
    explicit TStatusPanels(class TStatusBar& Bar) : FBar(Bar) {}
    TStatusPanel& Add(int Width, const std::string& Text = {});
    int Count() const { return static_cast<int>(FPanels.size()); }
    // Raises Exception "List index out of bounds (<i>)" for a bad index.
    TStatusPanel& Items(int Index) const;
    TStatusPanel& operator[](int Index) const { return Items(Index); }

private:
    TStatusBar& FBar;
    std::vector<std::unique_ptr<TStatusPanel>> FPanels;
};

// A status bar placed by its bounds (not aligned to the window edge); its
// panels are fixed-width labels, left to right.
class TStatusBar : public TControl {
public:
    TStatusBar(TComponent* AOwner, TWinControl* AParent);
    ~TStatusBar() override;

    TStatusPanels& Panels() { return FPanels; }
    TStatusPanel& Panels(int Index) { return FPanels.Items(Index); }

private:
    friend class TStatusPanels;
    TStatusPanels FPanels;
};

}  // namespace vcl
