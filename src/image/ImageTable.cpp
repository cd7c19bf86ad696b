/*
 * Exports the firmware part of the working image as text, formatting each byte into one small
 * reused buffer that carries no terminator, so the returned length decides what is written.
 */
#include "image/ImageTable.h"

#include "vcl/FileOps.h"

namespace image {

int32_t FormatTableEntry(int32_t Index, uint8_t Value, char* Out)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    Out[0] = '$';
    Out[1] = Digits[Value >> 4];
    Out[2] = Digits[Value & 0x0F];
    Out[3] = ',';
    // Index 0 is excluded because 0 % 9 is also 0; the first line therefore holds ten entries (0
    // to 9), later ones nine.
    if (Index != 0 && Index % TableEntriesPerLine == 0) {
        Out[4] = '\r';
        Out[5] = '\n';
        return 6;
    }
    return 4;
}

void SaveImageTable(const TImageState& Image, TSRecordLoader& Loader, const std::string& FileName)
{
    if (FileName == Loader.SourceFileName) {
        Loader.CloseSource();
        return;
    }
    vcl::TByteFile ExportFile;
    ExportFile.Assign(FileName);
    ExportFile.Rewrite();
    char Entry[6];
    for (int32_t i = 0; i < ImageSize; ++i)
        ExportFile.BlockWrite(Entry, FormatTableEntry(i, Image.WorkImage[i], Entry));
    ExportFile.Close();
}

}  // namespace image
