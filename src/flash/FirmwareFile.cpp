#include "flash/FirmwareFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "flash/Sha256.h"
#include "image/WorkingImage.h"

namespace flash {

TFirmware BuiltInFirmware()
{
    TFirmware Firmware;
    Firmware.Bytes.assign(image::BuiltInImage, image::BuiltInImage + image::ImageSize);
    Firmware.Name = "built-in";
    Firmware.Sha256 = Sha256Hex(Firmware.Bytes.data(), Firmware.Bytes.size());
    return Firmware;
}

namespace {

#ifndef _WIN32
// Seconds a FIFO given as the image may stay without a writer.
constexpr int kFifoWriterSeconds = 10;

// The FIFO File opened for reading once a writer has written into it (or
// closed it); a FIFO that nobody opens for writing would hang the open.
std::FILE* OpenFifo(const std::string& File)
{
    const int Fd = ::open(File.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0)
        throw EImageFile("cannot read the image " + File + ": " + std::strerror(errno));
    pollfd Wait{Fd, POLLIN, 0};
    int Ready;
    while ((Ready = ::poll(&Wait, 1, kFifoWriterSeconds * 1000)) < 0 && errno == EINTR) {
    }
    if (Ready <= 0) {
        ::close(Fd);
        throw EImageFile("the image " + File + " is a FIFO that nothing was written into within " +
                         std::to_string(kFifoWriterSeconds) + " s; start the program that writes it first");
    }
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
    return ::fdopen(Fd, "rb");
}
#endif

std::FILE* OpenImage(const std::string& File)
{
#ifndef _WIN32
    struct stat Info;
    if (::stat(File.c_str(), &Info) == 0 && S_ISFIFO(Info.st_mode))
        return OpenFifo(File);
#endif
    return std::fopen(File.c_str(), "rb");
}

int NoClose(std::FILE*)
{
    return 0;
}

}  // namespace

TFirmware FirmwareFromFile(const std::string& File)
{
    // "-" is standard input, which stays open.
    const bool Stdin = File == "-";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> Stream(Stdin ? stdin : OpenImage(File),
                                                           Stdin ? NoClose : std::fclose);
    const std::string Name = Stdin ? "standard input" : File;
    if (!Stream)
        throw EImageFile("cannot read the image " + File + ": " + std::strerror(errno));
    // One byte more than an image holds tells a file that is too long.
    std::vector<uint8_t> Bytes(static_cast<size_t>(image::ImageSize) + 1);
    const size_t Read = std::fread(Bytes.data(), 1, Bytes.size(), Stream.get());
    if (std::ferror(Stream.get()))
        throw EImageFile("cannot read the image " + Name + ": " + std::strerror(errno));
    if (Read != static_cast<size_t>(image::ImageSize)) {
        const std::string Size = Read > static_cast<size_t>(image::ImageSize)
                                     ? "more than " + std::to_string(image::ImageSize)
                                     : std::to_string(Read);
        throw EImageFile("the image " + Name + " is " + Size + " bytes; it must be exactly " +
                         std::to_string(image::ImageSize) + " bytes");
    }
    Bytes.resize(Read);
    TFirmware Firmware;
    Firmware.Bytes = std::move(Bytes);
    Firmware.Name = File;
    Firmware.Sha256 = Sha256Hex(Firmware.Bytes.data(), Firmware.Bytes.size());
    Firmware.BuiltIn = false;
    return Firmware;
}

}  // namespace flash
