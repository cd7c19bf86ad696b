#include "platform/UserFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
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

// How often a silent pipe is looked at again: a pipe has no wait that ends
// when bytes arrive.
constexpr std::chrono::milliseconds kPipeLook{20};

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
    const bool Pipe = ::GetFileType(Handle) == FILE_TYPE_PIPE;
    uint8_t Chunk[65536];
    for (;;) {
        DWORD Want = static_cast<DWORD>(std::min(sizeof Chunk, Limit + 1 - Result.Bytes.size()));
        if (Pipe) {
            // Bytes waiting, or the writer gone, within the silence bound.
            const auto Deadline = std::chrono::steady_clock::now() + Silence;
            DWORD Waiting = 0;
            bool Ended = false;
            while (!Ended && Waiting == 0) {
                if (!::PeekNamedPipe(Handle, nullptr, 0, nullptr, &Waiting, nullptr))
                    Ended = true;  // the writer has closed its end: the read tells
                else if (Waiting == 0 && std::chrono::steady_clock::now() >= Deadline)
                    break;
                else if (Waiting == 0)
                    std::this_thread::sleep_for(kPipeLook);
            }
            if (!Ended && Waiting == 0) {
                Result.End = TReadEnd::Silent;
                break;
            }
            if (Waiting > 0)
                Want = std::min(Want, Waiting);
        }
        DWORD Got = 0;
        if (!::ReadFile(Handle, Chunk, Want, &Got, nullptr)) {
            const DWORD Error = ::GetLastError();
            if (Error == ERROR_BROKEN_PIPE || Error == ERROR_HANDLE_EOF) {
                Result.End = TReadEnd::Whole;
            } else {
                Result.End = TReadEnd::Failed;
                Result.Error = Error == ERROR_ACCESS_DENIED ? EACCES : EIO;
            }
            break;
        }
        if (Got == 0) {
            Result.End = TReadEnd::Whole;
            break;
        }
        Result.Bytes.insert(Result.Bytes.end(), Chunk, Chunk + Got);
        if (Result.Bytes.size() > Limit) {
            Result.End = TReadEnd::TooLong;
            break;
        }
    }
    if (File)
        std::fclose(File);
    return Result;
}

}  // namespace platform
