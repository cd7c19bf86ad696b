// Firmware delivered as Motorola S-records, for corlith-flash's --image: the
// file is read with the File menu's S-record walk (datasupport), after the
// checks a bench needs before it flashes. Each refusal names the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flash {

// Largest S-record file taken: the image in records of one byte each is
// about 1.2 MB.
constexpr size_t kLargestSRecordFile = 4 * 1024 * 1024;

// True when Bytes begin as an S-record file does, after a UTF-8 byte-order
// mark if any: a line of 'S', a digit and hexadecimal digits.
bool LooksLikeSRecords(const std::vector<uint8_t>& Bytes);

// The image's bytes (image::ImageSize) that the S-record file Bytes holds.
// A UTF-8 byte-order mark is skipped; lines may end in CR LF, LF or CR.
// Raises EImageFile, naming Name and the line, for a line that is not a
// record, a bad checksum, a length that does not match its line, a record of
// 16-bit addresses, a data record outside the image, a byte given twice with
// two values (both lines named), a record after the end record, and bytes of
// the image that no record gives.
std::vector<uint8_t> ImageFromSRecords(const std::vector<uint8_t>& Bytes, const std::string& Name);

}  // namespace flash
