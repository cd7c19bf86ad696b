#include "platform/UserFiles.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::FILE* OpenUserFile(const std::string& Path, const char* Mode)
{
    // 'e': close-on-exec (O_CLOEXEC).
    return std::fopen(Path.c_str(), (std::string(Mode) + "e").c_str());
}

namespace {

// Waits until Fd can be read (bytes or its end), at most Silence; false when
// it stayed silent. Retries after a signal with what is left of the bound.
bool WaitReadable(int Fd, std::chrono::milliseconds Silence)
{
    const auto Deadline = std::chrono::steady_clock::now() + Silence;
    for (;;) {
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        pollfd Wait{Fd, POLLIN, 0};
        const int Ready = ::poll(&Wait, 1, static_cast<int>(std::max<int64_t>(Left.count(), 0)));
        if (Ready > 0)
            return true;
        if (Ready == 0)
            return false;
        if (errno != EINTR)
            return true;  // the read that follows tells the error
    }
}

}  // namespace

TUserFileBytes ReadUserFile(const std::string& Path, size_t Limit, std::chrono::milliseconds Silence)
{
    TUserFileBytes Result;
    const bool Stdin = Path == "-";
    int Fd = STDIN_FILENO;
    if (!Stdin) {
        // A FIFO that nobody opens for writing would hang a blocking open.
        struct stat Info;
        const bool Fifo = ::stat(Path.c_str(), &Info) == 0 && S_ISFIFO(Info.st_mode);
        Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | (Fifo ? O_NONBLOCK : 0));
        if (Fd < 0) {
            Result.End = TReadEnd::Failed;
            Result.Error = errno;
            return Result;
        }
    }
    uint8_t Chunk[65536];
    for (;;) {
        if (!WaitReadable(Fd, Silence)) {
            Result.End = TReadEnd::Silent;
            break;
        }
        const size_t Want = std::min(sizeof Chunk, Limit + 1 - Result.Bytes.size());
        const ssize_t Got = ::read(Fd, Chunk, Want);
        if (Got > 0) {
            Result.Bytes.insert(Result.Bytes.end(), Chunk, Chunk + Got);
            if (Result.Bytes.size() > Limit) {
                Result.End = TReadEnd::TooLong;
                break;
            }
        } else if (Got == 0) {
            Result.End = TReadEnd::Whole;
            break;
        } else if (errno != EINTR && errno != EAGAIN) {
            Result.End = TReadEnd::Failed;
            Result.Error = errno;
            break;
        }
    }
    if (!Stdin)
        ::close(Fd);
    return Result;
}

}  // namespace platform
