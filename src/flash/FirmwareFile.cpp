/*
 * Builds a TFirmware either from the image built into the program or from a user's file or
 * standard input. A file is read to its end within a size limit and a silence limit, and a read
 * that ended any other way raises EImageFile before the content is looked at. The content is then
 * tried as S-records first and as a raw image second.
 */
#include "flash/FirmwareFile.h"

#include <cstring>

#include "flash/SRecordImage.h"
#include "flash/Sha256.h"
#include "image/WorkingImage.h"
#include "platform/UserFiles.h"

namespace flash {

TFirmware BuiltInFirmware()
{
    TFirmware Firmware;
    Firmware.Bytes.assign(image::BuiltInImage, image::BuiltInImage + image::ImageSize);
    Firmware.Name = "built-in";
    Firmware.Format = "built-in";
    Firmware.Sha256 = Sha256Hex(Firmware.Bytes.data(), Firmware.Bytes.size());
    return Firmware;
}

namespace {

// Seconds a pipe, FIFO or terminal given as the image may stay silent.
constexpr int kSilentImageSeconds = 10;

std::string Bytes(size_t Count)
{
    return std::to_string(Count) + (Count == 1 ? " byte" : " bytes");
}

}  // namespace

TFirmware FirmwareFromFile(const std::string& File)
{
    const bool Stdin = File == "-";
    const std::string Name = Stdin ? "standard input" : File;
    // The format is not known before the content is, so the S-record limit bounds raw files too; a
    // raw file of the wrong size below it is refused further down.
    const platform::TUserFileBytes Read =
        platform::ReadUserFile(File, kLargestSRecordFile, std::chrono::seconds(kSilentImageSeconds));
    const std::string Exactly = "it must be exactly " + std::to_string(image::ImageSize) +
                                " bytes, or a Motorola S-record file";
    switch (Read.End) {
    case platform::TReadEnd::Failed:
        throw EImageFile("cannot read the image " + Name + ": " + std::strerror(Read.Error));
    case platform::TReadEnd::TooLong:
        throw EImageFile("the image " + Name + " is more than " + Bytes(kLargestSRecordFile) + "; " + Exactly);
    case platform::TReadEnd::Silent:
        throw EImageFile("nothing came from the image " + Name + " for " + std::to_string(kSilentImageSeconds) +
                         " s" + (Read.Bytes.empty() ? "" : " after " + Bytes(Read.Bytes.size())) +
                         "; start the program that writes it first");
    case platform::TReadEnd::Whole: break;
    }
    TFirmware Firmware;
    // This test goes before the size test, or S-record text that happened to be image::ImageSize
    // bytes long would be sent as raw firmware.
    if (LooksLikeSRecords(Read.Bytes)) {
        Firmware.Bytes = ImageFromSRecords(Read.Bytes, Name);
        Firmware.Format = "s-record";
    } else if (Read.Bytes.size() == static_cast<size_t>(image::ImageSize)) {
        Firmware.Bytes = Read.Bytes;
        Firmware.Format = "raw";
    } else {
        throw EImageFile("the image " + Name + " is " + Bytes(Read.Bytes.size()) + "; " + Exactly);
    }
    Firmware.Name = File;
    // The digest covers the converted bytes, so an S-record file and a raw file of one image give
    // the same value.
    Firmware.Sha256 = Sha256Hex(Firmware.Bytes.data(), Firmware.Bytes.size());
    Firmware.BuiltIn = false;
    return Firmware;
}

}  // namespace flash
