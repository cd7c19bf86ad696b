// The toolkit's thread class with Synchronize and WaitFor.
//
// Synchronize queues a call for the main thread and blocks until it has run;
// an exception it raises is raised again in the calling thread. The main
// thread runs queued calls from CheckSynchronize(), which the application
// calls whenever the wake-up hook fires, and from WaitFor(), which keeps
// running them while it waits, so that a thread blocked in Synchronize can
// never deadlock a main thread that waits for it.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace vcl {

// Marks the calling thread as the main thread (done once at start; tests
// call it from their main).
void SetMainThread();
bool IsMainThread();

// Runs every call queued by Synchronize; main thread only. Returns true when
// at least one call ran.
bool CheckSynchronize();

// Called (from any thread) whenever a call is queued, so that the main
// thread's event loop can run CheckSynchronize. The application installs it.
void SetSynchronizeWakeup(std::function<void()> Wakeup);

// Runs Method on the main thread and waits for it; on the main thread itself
// it runs at once. Exceptions are raised again here.
void Synchronize(const std::function<void()>& Method);

// Test seam: Hook runs in TThread::Start just before the thread is created,
// on the starting thread. When it throws (std::system_error, as creating a
// thread does at the process's thread limit), the start fails as that
// creation would. Empty: no hook.
void SetThreadStartHook(std::function<void()> Hook);

class TThread {
public:
    explicit TThread(bool CreateSuspended);
    // Waits for the thread to end (as WaitFor) when it was started.
    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread created suspended; does nothing when already started.
    // When no thread can be created it raises std::system_error and the
    // object stays unstarted.
    void Start();
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    bool Finished() const { return FFinished.load(); }
    // The exception that ended Execute, if any.
    std::exception_ptr FatalException() const;

    // Waits until Execute has returned. On the main thread it keeps running
    // the calls queued by Synchronize meanwhile. Must not be called by the
    // thread itself.
    void WaitFor();

protected:
    virtual void Execute() = 0;
    void Synchronize(const std::function<void()>& Method) { vcl::Synchronize(Method); }

    // Derived destructors call this first, so that Execute never runs on a
    // half-destroyed object.
    void WaitForEnd() { WaitFor(); }

private:
    void Run();

    std::thread FThread;
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::exception_ptr FFatal;  // written by the thread before FFinished
};

}  // namespace vcl
