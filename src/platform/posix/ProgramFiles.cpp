#include "platform/ProgramFiles.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// How often a FIFO without a reader is tried again.
constexpr auto kReaderRetry = std::chrono::milliseconds(100);

}  // namespace

void KeepStandardDescriptors()
{
    for (int Fd = STDIN_FILENO; Fd <= STDERR_FILENO; ++Fd) {
        if (::fcntl(Fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is Fd itself, the ones below it being open.
        const int Null = ::open("/dev/null", Fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (Null >= 0 && Null != Fd) {
            ::dup2(Null, Fd);
            ::close(Null);
        }
    }
}

std::FILE* OpenLogForAppend(const std::string& Path, std::string& Why)
{
    // Non-blocking: a FIFO without a reader fails at once (ENXIO) instead of
    // hanging the open; it is tried again until the bound.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLogReaderSeconds);
    int Fd;
    while ((Fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666)) < 0) {
        if (errno == EINTR)
            continue;
        if (errno != ENXIO) {
            Why = std::strerror(errno);
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= Deadline) {
            Why = "it is a FIFO that no program read within " + std::to_string(kLogReaderSeconds) +
                  " s; start the program that reads it first, or name a file";
            return nullptr;
        }
        std::this_thread::sleep_for(kReaderRetry);
    }
    // Records are written whole, waiting for a slow reader as a file would.
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* File = ::fdopen(Fd, "a");
    if (!File) {
        Why = std::strerror(errno);
        ::close(Fd);
    }
    return File;
}

}  // namespace platform
