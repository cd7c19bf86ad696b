// The files a command-line program starts with and the files it opens
// itself: standard descriptors that are always there, and a log that is
// appended to without ever blocking the program.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Reopens a closed standard input, output or error on the null device, so
// that the first file the program opens does not take its number and
// receive what is written to standard output or error (a program started
// with ">&-", as cron or a service manager may). Call first in main, before
// anything is opened. Windows: a missing standard handle, or one that is
// not a stream (a directory; under Wine, its own files that took a closed
// Unix descriptor), is reopened on NUL, for the C runtime's streams too.
void KeepStandardDescriptors();

// Seconds a log that is a FIFO may stay without a reader.
constexpr int kLogReaderSeconds = 10;

// Opens Path for appending, created when missing, close-on-exec. A FIFO is
// waited for until a program reads it, at most kLogReaderSeconds; the open
// never blocks beyond that. Null with Why set ("No such file or directory",
// "it is a FIFO that no program read within 10 s; ...") when it cannot.
std::FILE* OpenLogForAppend(const std::string& Path, std::string& Why);

}  // namespace platform
