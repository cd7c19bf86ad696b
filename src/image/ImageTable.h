// The image table export: WorkImage[0 .. ImageSize-1] as a text table of
// byte literals "$XX," (upper-case digits), CR LF after the entry of every
// index that is a non-zero multiple of 9. 4,551 lines, 172,942 bytes.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "image/WorkingImage.h"
#include "image/datasupport.h"

namespace image {

constexpr int32_t TableEntriesPerLine = 9;

// The text of the entry for Index: "$XX," with CR LF appended when Index is a
// non-zero multiple of 9. Returns its length (4 or 6); Out holds at least 6.
int32_t FormatTableEntry(int32_t Index, uint8_t Value, char* Out);

// The Save command after the dialog, for the confirmed FileName. The same
// name as Loader.SourceFileName (exact text) closes the source file and
// writes nothing; "I/O error 103" when it is not open. Otherwise the file
// is created (or emptied) and written entry by entry, one write per entry.
// Any failure raises vcl::EInOutError; what was written stays.
void SaveImageTable(const TImageState& Image, TSRecordLoader& Loader, const std::string& FileName);

}  // namespace image
