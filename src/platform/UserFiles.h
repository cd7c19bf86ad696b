// Files the user names on the command line (an image, a log), by their
// UTF-8 names on every system: on Windows through the wide-character calls,
// so that names outside the code page open.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// std::fopen of Path (UTF-8) with Mode ("rb", "a", ...), close-on-exec.
// nullptr with errno set when it fails.
std::FILE* OpenUserFile(const std::string& Path, const char* Mode);

enum class TReadEnd : uint8_t {
    Whole,    // the file's end was reached
    TooLong,  // more than the limit: Bytes holds the limit and one more
    Silent,   // a pipe, FIFO or terminal gave nothing for the silence bound
    Failed,   // Error tells why
};

struct TUserFileBytes {
    std::vector<uint8_t> Bytes;
    TReadEnd End = TReadEnd::Whole;
    int Error = 0;  // errno, when Failed
};

// Reads the whole file Path ("-": standard input), at most Limit bytes. A
// FIFO is opened without waiting for its writer; whatever gives the bytes
// (a pipe, a FIFO, a terminal) is given up once it stays silent for
// Silence, before the first byte or between two.
TUserFileBytes ReadUserFile(const std::string& Path, size_t Limit, std::chrono::milliseconds Silence);

}  // namespace platform
