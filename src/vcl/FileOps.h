// Typed byte-file operations of the runtime ("file of Byte"): bind a name,
// open for reading or create for writing, block reads and writes, size and
// close. Every failure raises EInOutError with the runtime's I/O error code.
//
// Not thread-safe: a TByteFile is used by one thread at a time. Nothing is
// buffered: each BlockRead/BlockWrite is one read(2)/write(2) (repeated only
// to finish a short transfer or after EINTR), so an error surfaces at the
// call that met it.
#pragma once

#include <cstdint>
#include <string>

#include "vcl/SysUtils.h"

namespace vcl {

// The runtime's I/O error codes.
constexpr int ioFileNotFound = 2;
constexpr int ioInvalidFilename = 3;
constexpr int ioTooManyOpenFiles = 4;
constexpr int ioAccessDenied = 5;
constexpr int ioReadBeyondEnd = 100;
constexpr int ioDiskFull = 101;
constexpr int ioFileNotAssigned = 102;
constexpr int ioFileNotOpen = 103;
constexpr int ioInvalidInput = 106;

// "File not found", "Invalid filename", "Too many open files", "File access
// denied", "Read beyond end of file", "Disk full", "Invalid numeric input";
// "I/O error <code>" for any other code.
std::string IOErrorMessage(int Code);

// The I/O error code for a failed system call's errno. Codes of the runtime's
// table: ENOENT 2 (3 when a folder on the path is missing), ENOTDIR,
// ENAMETOOLONG, EINVAL, ELOOP 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS/EISDIR/
// ETXTBSY/EBADF 5, ENOSPC/EDQUOT/EFBIG 101. Any other errno is its own code,
// unless that number is one of the table's codes (EIO is 5), then 1000 + errno.
// Path is the name the call used (may be empty); it only decides 2 versus 3.
int IOErrorCodeFromErrno(int Errno, const std::string& Path = {});

// The runtime's file error; Message() is IOErrorMessage(ErrorCode).
class EInOutError : public Exception {
public:
    explicit EInOutError(int Code) : Exception(IOErrorMessage(Code)), ErrorCode(Code) {}
    int ErrorCode;
};

enum TFileMode { fmOpenRead, fmOpenWrite, fmOpenReadWrite };

class TByteFile {
public:
    TByteFile() = default;
    ~TByteFile();   // closes an open file, ignoring errors
    TByteFile(const TByteFile&) = delete;
    TByteFile& operator=(const TByteFile&) = delete;

    // Binds the file to Name (AssignFile). A file still open is closed first.
    void Assign(const std::string& Name);
    const std::string& Name() const { return FName; }
    bool IsOpen() const { return FHandle >= 0; }

    // Opens the existing file at its first byte, closing it first if open.
    // Raises 102 when no name was bound, else the open's error.
    void Reset(TFileMode Mode = fmOpenReadWrite);
    // Reset without raising: returns 0 or the I/O error code (IOResult style).
    int TryReset(TFileMode Mode = fmOpenReadWrite) noexcept;
    // Creates the file for writing, emptying an existing one; closes it first
    // if open.
    void Rewrite();

    // Reads up to Count bytes at the current position; returns how many were
    // read, fewer only at the end of the file. Raises 103 when not open.
    int32_t BlockRead(void* Buffer, int32_t Count);
    // Writes all Count bytes; a short write is "Disk full" (101).
    void BlockWrite(const void* Buffer, int32_t Count);
    // Size in bytes, asked of the file system now. Raises 103 when not open.
    int64_t FileSize() const;
    // CloseFile: raises 103 when not open, or the close's error.
    void Close();

private:
    std::string FName;
    int FHandle = -1;
};

}  // namespace vcl
