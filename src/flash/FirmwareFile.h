// The firmware image that corlith-flash sends: the built-in one, or a file
// of exactly the built-in image's size (the check the build makes on
// firmware/device.bin).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vcl/SysUtils.h"

namespace flash {

// A firmware file that cannot be used; the message names the file and why.
class EImageFile : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

struct TFirmware {
    std::vector<uint8_t> Bytes;  // image::ImageSize bytes
    std::string Name;            // "built-in" or the file's name as given
    std::string Sha256;          // of Bytes
    bool BuiltIn = true;
};

TFirmware BuiltInFirmware();
// Reads File; raises EImageFile when it cannot be read or is not exactly
// image::ImageSize bytes.
TFirmware FirmwareFromFile(const std::string& File);

}  // namespace flash
