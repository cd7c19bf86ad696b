#include "vcl/Thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vcl {

namespace {

struct TSyncRequest {
    const std::function<void()>* Method;
    std::exception_ptr Error;
    bool Done = false;  // guarded by QueueMutex
};

// One queue for every thread that synchronizes. QueueCond is notified when a
// request is queued, when one is done and when a thread finishes, so that a
// main thread in WaitFor sees all three.
std::mutex QueueMutex;
std::condition_variable QueueCond;
std::deque<TSyncRequest*> Queue;          // guarded by QueueMutex
std::function<void()> WakeupHook;         // guarded by QueueMutex
std::mutex StartHookMutex;
std::function<void()> StartHook;          // guarded by StartHookMutex
// Static initialisation runs on the main thread.
std::atomic<std::thread::id> MainThreadId{std::this_thread::get_id()};

}  // namespace

void SetMainThread()
{
    MainThreadId.store(std::this_thread::get_id());
}

bool IsMainThread()
{
    return std::this_thread::get_id() == MainThreadId.load();
}

void SetThreadStartHook(std::function<void()> Hook)
{
    std::lock_guard Lock(StartHookMutex);
    StartHook = std::move(Hook);
}

void SetSynchronizeWakeup(std::function<void()> Wakeup)
{
    std::lock_guard Lock(QueueMutex);
    WakeupHook = std::move(Wakeup);
}

bool CheckSynchronize()
{
    bool Ran = false;
    for (;;) {
        TSyncRequest* Request;
        {
            std::lock_guard Lock(QueueMutex);
            if (Queue.empty())
                return Ran;
            Request = Queue.front();
            Queue.pop_front();
        }
        Ran = true;
        try {
            (*Request->Method)();
        } catch (...) {
            Request->Error = std::current_exception();
        }
        {
            std::lock_guard Lock(QueueMutex);
            Request->Done = true;
        }
        QueueCond.notify_all();
    }
}

void Synchronize(const std::function<void()>& Method)
{
    if (IsMainThread()) {
        Method();
        return;
    }
    TSyncRequest Request{&Method, nullptr};
    std::function<void()> Wakeup;
    {
        std::lock_guard Lock(QueueMutex);
        Queue.push_back(&Request);
        Wakeup = WakeupHook;
    }
    QueueCond.notify_all();
    if (Wakeup)
        Wakeup();
    {
        std::unique_lock Lock(QueueMutex);
        QueueCond.wait(Lock, [&] { return Request.Done; });
    }
    if (Request.Error)
        std::rethrow_exception(Request.Error);
}

TThread::TThread(bool CreateSuspended)
{
    if (!CreateSuspended)
        Start();
}

TThread::~TThread()
{
    WaitFor();
}

void TThread::Start()
{
    bool Expected = false;
    if (!FStarted.compare_exchange_strong(Expected, true))
        return;
    std::function<void()> Hook;
    {
        std::lock_guard Lock(StartHookMutex);
        Hook = StartHook;
    }
    try {
        if (Hook)
            Hook();
        FThread = std::thread([this] { Run(); });
    } catch (...) {
        // No thread exists (at the thread limit, for one): there is nothing
        // for WaitFor and the destructor to wait for.
        FStarted.store(false);
        throw;
    }
}

void TThread::Run()
{
    try {
        Execute();
    } catch (...) {
        FFatal = std::current_exception();
    }
    {
        std::lock_guard Lock(QueueMutex);
        FFinished.store(true);
    }
    QueueCond.notify_all();
}

std::exception_ptr TThread::FatalException() const
{
    return FFinished.load() ? FFatal : nullptr;
}

void TThread::WaitFor()
{
    if (!FStarted.load())
        return;
    const bool OnMain = IsMainThread();
    for (;;) {
        std::unique_lock Lock(QueueMutex);
        if (FFinished.load())
            break;
        if (OnMain && !Queue.empty()) {
            Lock.unlock();
            CheckSynchronize();
            continue;
        }
        QueueCond.wait(Lock);
    }
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

}  // namespace vcl
