/*
 * Implements unbuffered byte files on POSIX descriptors and turns errno values into the runtime's
 * I/O codes. Assign binds a name, Reset or Rewrite opens it, and the block calls then work at the
 * descriptor's own position. FHandle is the only open/closed state: -1 means closed, and it is set
 * only once an open has fully succeeded. Failures leave as EInOutError, except from TryReset,
 * which returns the code, and the destructor, which ignores them.
 */
#include "vcl/FileOps.h"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Flags and codes a system may lack: Windows' C runtime opens files in text
// mode unless told otherwise, has no close-on-exec and no quotas.
#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef EDQUOT
#define EDQUOT (-1)  // never reported
#endif

namespace vcl {

namespace {

// Tells whether a number already has a meaning as a runtime code, so that a raw errno with the
// same value can be moved out of its way.
bool IsTableCode(int Code)
{
    switch (Code) {
    case ioFileNotFound: case ioInvalidFilename: case ioTooManyOpenFiles:
    case ioAccessDenied: case ioReadBeyondEnd: case ioDiskFull:
    case ioFileNotAssigned: case ioFileNotOpen: case ioInvalidInput:
        return true;
    default:
        return false;
    }
}

// True when the folder that would hold Path exists (or Path has none).
bool ParentFolderExists(const std::string& Path)
{
    // '/' everywhere, and the system's own separator ('\\' on Windows).
    const char Separators[] = {'/', char(std::filesystem::path::preferred_separator), '\0'};
    const auto Slash = Path.find_last_of(Separators);
    if (Slash == std::string::npos)
        return true;
    // For "/a.bin" the slash is at 0 and substr would give an empty name, so the root is named
    // outright; "data/a.bin" gives "data".
    const std::string Folder = Slash == 0 ? "/" : Path.substr(0, Slash);
    struct stat St {};
    return ::stat(Folder.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

[[noreturn]] void RaiseErrno(int Errno, const std::string& Path = {})
{
    throw EInOutError(IOErrorCodeFromErrno(Errno, Path));
}

}  // namespace

std::string IOErrorMessage(int Code)
{
    switch (Code) {
    case ioFileNotFound: return "File not found";
    case ioInvalidFilename: return "Invalid filename";
    case ioTooManyOpenFiles: return "Too many open files";
    case ioAccessDenied: return "File access denied";
    case ioReadBeyondEnd: return "Read beyond end of file";
    case ioDiskFull: return "Disk full";
    case ioInvalidInput: return "Invalid numeric input";
    // Codes 102 and 103 have no text of their own and end up here, as "I/O error 102" for example.
    default: return "I/O error " + std::to_string(Code);
    }
}

int IOErrorCodeFromErrno(int Errno, const std::string& Path)
{
    switch (Errno) {
    case ENOENT:
        // ENOENT alone can't tell a missing file from a missing folder, so the folder is checked.
        // An empty Path counts as having its folder and gives 2.
        return ParentFolderExists(Path) ? ioFileNotFound : ioInvalidFilename;
    case ENOTDIR: case ENAMETOOLONG: case EINVAL: case ELOOP:
        return ioInvalidFilename;
    case EMFILE: case ENFILE:
        return ioTooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: case EBADF:
        return ioAccessDenied;
    case ENOSPC: case EDQUOT: case EFBIG:
        return ioDiskFull;
    default:
        // On Linux EIO is 5, which would read as "File access denied"; it becomes 1005 instead.
        return IsTableCode(Errno) ? 1000 + Errno : Errno;
    }
}

TByteFile::~TByteFile()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

void TByteFile::Assign(const std::string& Name)
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    FName = Name;
}

// Closes any open file before trying the new one, so after a failure the object is closed, not
// back on its earlier file.
int TByteFile::TryReset(TFileMode Mode) noexcept
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (FName.empty())
        return ioFileNotAssigned;
    const int Flags = Mode == fmOpenRead ? O_RDONLY : Mode == fmOpenWrite ? O_WRONLY : O_RDWR;
    int Fd;
    do
        Fd = ::open(FName.c_str(), Flags | O_BINARY | O_CLOEXEC);
    while (Fd < 0 && errno == EINTR);
    if (Fd < 0)
        return IOErrorCodeFromErrno(errno, FName);
    // A folder opens read-only on Linux; the runtime refuses it as a file.
    struct stat St {};
    // Checked on the open descriptor rather than by name, so the answer is about the very file
    // that was opened.
    if (::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
        ::close(Fd);
        return ioAccessDenied;
    }
    FHandle = Fd;
    return 0;
}

void TByteFile::Reset(TFileMode Mode)
{
    if (const int Code = TryReset(Mode))
        throw EInOutError(Code);
}

// Opens for writing only: a BlockRead after this fails with EBADF, reported as 5. The mode 0666 is
// narrowed by the process's umask.
void TByteFile::Rewrite()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (FName.empty())
        throw EInOutError(ioFileNotAssigned);
    int Fd;
    do
        Fd = ::open(FName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_CLOEXEC, 0666);
    while (Fd < 0 && errno == EINTR);
    if (Fd < 0)
        RaiseErrno(errno, FName);
    FHandle = Fd;
}

int32_t TByteFile::BlockRead(void* Buffer, int32_t Count)
{
    if (FHandle < 0)
        throw EInOutError(ioFileNotOpen);
    auto* Out = static_cast<char*>(Buffer);
    int32_t Done = 0;
    while (Done < Count) {
        // One read may deliver less than asked: with Count 10 and 6 bytes delivered, the next call
        // asks for 4 at Out + 6. A Count of 0 or less never gets here and returns 0.
        const ssize_t N = ::read(FHandle, Out + Done, static_cast<size_t>(Count - Done));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            // Bytes read before the error are in Buffer, but their number is lost to the caller.
            RaiseErrno(errno);
        }
        if (N == 0)
            break;   // end of file
        Done += static_cast<int32_t>(N);
    }
    return Done;
}

void TByteFile::BlockWrite(const void* Buffer, int32_t Count)
{
    if (FHandle < 0)
        throw EInOutError(ioFileNotOpen);
    const auto* In = static_cast<const char*>(Buffer);
    int32_t Done = 0;
    while (Done < Count) {
        // A short write is continued from where it stopped, so a full disk normally shows up as
        // ENOSPC on the following call.
        const ssize_t N = ::write(FHandle, In + Done, static_cast<size_t>(Count - Done));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            RaiseErrno(errno);
        }
        // Without this check, a write that accepts nothing would repeat forever.
        if (N == 0)
            throw EInOutError(ioDiskFull);
        Done += static_cast<int32_t>(N);
    }
}

int64_t TByteFile::FileSize() const
{
    if (FHandle < 0)
        throw EInOutError(ioFileNotOpen);
    struct stat St {};
    if (::fstat(FHandle, &St) != 0)
        RaiseErrno(errno);
    return static_cast<int64_t>(St.st_size);
}

void TByteFile::Close()
{
    if (FHandle < 0)
        throw EInOutError(ioFileNotOpen);
    const int Fd = FHandle;
    // Cleared before the close, so that even if an error is raised the object counts as closed and
    // the destructor won't close the same number again, which may by then belong to another file.
    FHandle = -1;
    // The descriptor is released even when close reports an error; EINTR is
    // not retried for that reason.
    if (::close(Fd) != 0 && errno != EINTR)
        RaiseErrno(errno);
}

}  // namespace vcl
