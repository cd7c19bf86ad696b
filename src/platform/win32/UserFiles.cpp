#include "platform/UserFiles.h"

#include <cerrno>
#include <condition_variable>
#include <io.h>
#include <memory>
#include <mutex>
#include <thread>

#include <windows.h>

#include "WideText.h"

namespace platform {

std::FILE* OpenUserFile(const std::string& Path, const char* Mode)
{
    // 'N': not inherited by child processes.
    return ::_wfopen(WideFromUtf8(Path).c_str(), WideFromUtf8(std::string(Mode) + "N").c_str());
}

namespace {

// What the reading thread has read so far; shared with it, since a reader
// left blocked on a silent pipe outlives the call.
struct TReading {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<uint8_t> Bytes;  // guarded by Mutex
    bool Done = false;           // guarded by Mutex
    TReadEnd End = TReadEnd::Whole;
    int Error = 0;
};

// Reads Handle to its end (or past Limit) into Reading; closes File after.
void ReadAll(const std::shared_ptr<TReading>& Reading, HANDLE Handle, std::FILE* File, size_t Limit)
{
    std::vector<uint8_t> Chunk(65536);
    for (;;) {
        DWORD Got = 0;
        const BOOL Ok = ::ReadFile(Handle, Chunk.data(), static_cast<DWORD>(Chunk.size()), &Got, nullptr);
        const DWORD Error = Ok ? 0 : ::GetLastError();
        std::lock_guard Lock(Reading->Mutex);
        if (Ok && Got > 0) {
            Reading->Bytes.insert(Reading->Bytes.end(), Chunk.begin(), Chunk.begin() + Got);
            if (Reading->Bytes.size() <= Limit) {
                Reading->Changed.notify_all();
                continue;
            }
            Reading->End = TReadEnd::TooLong;
        } else if (!Ok && Error != ERROR_BROKEN_PIPE && Error != ERROR_HANDLE_EOF) {
            Reading->End = TReadEnd::Failed;
            Reading->Error = Error == ERROR_ACCESS_DENIED ? EACCES : EIO;
        }
        Reading->Done = true;
        Reading->Changed.notify_all();
        break;
    }
    if (File)
        std::fclose(File);
}

}  // namespace

TUserFileBytes ReadUserFile(const std::string& Path, size_t Limit, std::chrono::milliseconds Silence)
{
    TUserFileBytes Result;
    const bool Stdin = Path == "-";
    std::FILE* File = Stdin ? nullptr : OpenUserFile(Path, "rb");
    if (!Stdin && !File) {
        Result.End = TReadEnd::Failed;
        Result.Error = errno;
        return Result;
    }
    const HANDLE Handle =
        Stdin ? ::GetStdHandle(STD_INPUT_HANDLE) : reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(File)));
    // A pipe or a console has no wait that ends when bytes arrive: a thread
    // reads, and the caller waits for its progress within the bound. A
    // reader still blocked when the bound passes is left to the process's
    // end, with the file it holds.
    auto Reading = std::make_shared<TReading>();
    std::thread Reader(ReadAll, Reading, Handle, File, Limit);
    std::unique_lock Lock(Reading->Mutex);
    for (;;) {
        const size_t Seen = Reading->Bytes.size();
        if (!Reading->Changed.wait_for(Lock, Silence, [&] { return Reading->Done || Reading->Bytes.size() != Seen; })) {
            Result.End = TReadEnd::Silent;
            Result.Bytes = Reading->Bytes;
            Lock.unlock();
            Reader.detach();
            return Result;
        }
        if (Reading->Done)
            break;
    }
    Result.Bytes = std::move(Reading->Bytes);
    Result.End = Reading->End;
    Result.Error = Reading->Error;
    Lock.unlock();
    Reader.join();
    return Result;
}

}  // namespace platform
