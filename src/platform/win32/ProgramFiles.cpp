#include "platform/ProgramFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include "platform/UserFiles.h"

namespace platform {

namespace {

bool IsDirectory(HANDLE Handle)
{
    FILE_ATTRIBUTE_TAG_INFO Info{};
    return ::GetFileInformationByHandleEx(Handle, FileAttributeTagInfo, &Info, sizeof Info) &&
           (Info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// True when Handle can also be read: a socket, not the write end of a pipe.
// Reads nothing.
bool IsReadable(HANDLE Handle)
{
    HANDLE Reader = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), Handle, ::GetCurrentProcess(), &Reader, GENERIC_READ, FALSE, 0))
        return false;
    char Byte = 0;
    DWORD Read = 0;
    const bool Readable = ::ReadFile(Reader, &Byte, 0, &Read, nullptr);
    ::CloseHandle(Reader);
    return Readable;
}

bool UnderWine()
{
    const HMODULE Ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return Ntdll && ::GetProcAddress(Ntdll, "wine_get_version");
}

// Points standard descriptor Fd, its C runtime stream and its standard
// handle at the null device.
void ReopenOnNull(int Fd, DWORD Id)
{
    const HANDLE Null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (Null == INVALID_HANDLE_VALUE)
        return;
    const int NullFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(Null), Fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (NullFd < 0) {
        ::CloseHandle(Null);
        return;
    }
    if (NullFd != Fd) {
        ::_dup2(NullFd, Fd);
        ::_close(NullFd);
    }
    ::SetStdHandle(Id, reinterpret_cast<HANDLE>(::_get_osfhandle(Fd)));
}

}  // namespace

void KeepStandardDescriptors()
{
    const DWORD Ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const bool Wine = UnderWine();
    // Under Wine a closed Unix descriptor 0-2 is taken, before this program
    // runs, by Wine's own files in the order it opens them: its working
    // directory, then its socket to the Wine server, then its request pipe.
    // A write to the socket or the pipe ends the process at once with status
    // 0. So a directory marks a closed stream; a pipe after it that can be
    // read is the socket (a pipe given for output is a write end); and a pipe
    // after the socket is the request pipe.
    bool AfterDirectory = false;
    bool AfterSocket = false;
    for (int Fd = 0; Fd <= 2; ++Fd) {
        const HANDLE Handle = ::GetStdHandle(Ids[Fd]);
        bool Missing = Handle == nullptr || Handle == INVALID_HANDLE_VALUE;
        if (!Missing) {
            ::SetLastError(NO_ERROR);
            const DWORD Type = ::GetFileType(Handle);
            if (Type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
                Missing = true;
            } else if (Type == FILE_TYPE_DISK && IsDirectory(Handle)) {
                Missing = true;
                AfterDirectory = Wine;
            } else if (Type == FILE_TYPE_PIPE && (AfterSocket || (AfterDirectory && IsReadable(Handle)))) {
                Missing = true;
                AfterSocket = true;
            }
        }
        if (Missing)
            ReopenOnNull(Fd, Ids[Fd]);
    }
}

std::FILE* OpenLogForAppend(const std::string& Path, std::string& Why)
{
    // By its wide name, not inherited by programs this one starts.
    std::FILE* File = OpenUserFile(Path, "a");
    if (!File)
        Why = std::strerror(errno);
    return File;
}

}  // namespace platform
