// The firmware image that corlith-flash sends: the built-in one, or a file:
// raw, of exactly the built-in image's size (the check the build makes on
// firmware/device.bin), or Motorola S-records (SRecordImage.h).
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
    std::string Format = "built-in";  // "built-in", "raw" or "s-record"
    std::string Sha256;          // of Bytes: the image as sent
    bool BuiltIn = true;
};

TFirmware BuiltInFirmware();
// Reads File ("-": standard input), raw or S-records, recognised by its
// content; raises EImageFile when it cannot be read, stays silent for 10 s
// (a pipe or FIFO whose writer writes nothing), or is neither an image of
// exactly image::ImageSize bytes nor an S-record file that passes the checks.
TFirmware FirmwareFromFile(const std::string& File);

}  // namespace flash
