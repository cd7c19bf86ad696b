#include "flash/FirmwareFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

TFirmware FirmwareFromFile(const std::string& File)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> Stream(std::fopen(File.c_str(), "rb"), std::fclose);
    if (!Stream)
        throw EImageFile("cannot read the image " + File + ": " + std::strerror(errno));
    // One byte more than an image holds tells a file that is too long.
    std::vector<uint8_t> Bytes(static_cast<size_t>(image::ImageSize) + 1);
    const size_t Read = std::fread(Bytes.data(), 1, Bytes.size(), Stream.get());
    if (std::ferror(Stream.get()))
        throw EImageFile("cannot read the image " + File + ": " + std::strerror(errno));
    if (Read != static_cast<size_t>(image::ImageSize)) {
        const std::string Size = Read > static_cast<size_t>(image::ImageSize)
                                     ? "more than " + std::to_string(image::ImageSize)
                                     : std::to_string(Read);
        throw EImageFile("the image " + File + " is " + Size + " bytes; it must be exactly " +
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
