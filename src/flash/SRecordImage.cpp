#include "flash/SRecordImage.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

#include "flash/FirmwareFile.h"
#include "image/WorkingImage.h"
#include "image/datasupport.h"

namespace flash {

namespace {

int HexValue(uint8_t C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

std::string Hex(uint32_t Value, int Digits)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, "0x%0*X", Digits, Value);
    return Text;
}

// One line of the file without its line end, and its number from 1.
struct TLine {
    size_t Number = 0;
    std::string Text;
};

// A UTF-8 byte-order mark, as some Windows editors begin a text file.
constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool BeginsWithByteOrderMark(const std::vector<uint8_t>& Bytes)
{
    return Bytes.size() >= 3 && std::equal(std::begin(kByteOrderMark), std::end(kByteOrderMark), Bytes.begin());
}

// The file as the records are read: without a byte-order mark, and with
// every line end (CR LF, LF, or a CR alone, as old Mac editors write) one LF.
std::vector<uint8_t> PlainText(const std::vector<uint8_t>& Bytes)
{
    std::vector<uint8_t> Text;
    Text.reserve(Bytes.size());
    for (size_t I = BeginsWithByteOrderMark(Bytes) ? 3 : 0; I < Bytes.size(); ++I) {
        if (Bytes[I] == '\r') {
            Text.push_back('\n');
            if (I + 1 < Bytes.size() && Bytes[I + 1] == '\n')
                ++I;
        } else {
            Text.push_back(Bytes[I]);
        }
    }
    return Text;
}

// The lines of PlainText's text.
std::vector<TLine> SplitLines(const std::vector<uint8_t>& Text)
{
    std::vector<TLine> Lines;
    std::string Line;
    size_t Number = 1;
    for (const uint8_t B : Text) {
        if (B == '\n') {
            Lines.push_back({Number++, std::move(Line)});
            Line.clear();
        } else {
            Line += static_cast<char>(B);
        }
    }
    if (!Line.empty())
        Lines.push_back({Number, Line});
    return Lines;
}

// What one checked record gives to the image.
struct TRecord {
    char Type = 0;
    uint32_t Address = 0;
    std::vector<uint8_t> Data;
};

// Checks Line as an S-record and takes it apart; raises with its number.
TRecord ParseRecord(const TLine& Line, const std::string& Name)
{
    const std::string At = "the image " + Name + ", line " + std::to_string(Line.Number) + ": ";
    const std::string& T = Line.Text;
    if (T.size() < 2 || T[0] != 'S' || T[1] < '0' || T[1] > '9')
        throw EImageFile(At + "not an S-record (a record begins with S and its type digit)");
    std::vector<uint8_t> Pairs;
    for (size_t I = 2; I < T.size(); I += 2) {
        const int High = HexValue(static_cast<uint8_t>(T[I]));
        const int Low = I + 1 < T.size() ? HexValue(static_cast<uint8_t>(T[I + 1])) : 0;
        if (High < 0 || Low < 0)
            throw EImageFile(At + "a character that is not a hexadecimal digit in column " +
                             std::to_string((High < 0 ? I : I + 1) + 1));
        if (I + 1 >= T.size())
            throw EImageFile(At + "an odd number of hexadecimal digits");
        Pairs.push_back(static_cast<uint8_t>(High << 4 | Low));
    }
    if (Pairs.empty() || Pairs[0] + 1u != Pairs.size())
        throw EImageFile(At + "its length byte says " + std::to_string(Pairs.empty() ? 0 : Pairs[0]) +
                         " bytes follow, the line holds " + std::to_string(Pairs.empty() ? 0 : Pairs.size() - 1));
    unsigned Sum = 0;
    for (size_t I = 0; I + 1 < Pairs.size(); ++I)
        Sum += Pairs[I];
    const auto Expected = static_cast<uint8_t>(~Sum);
    if (Pairs.back() != Expected)
        throw EImageFile(At + "bad checksum (the record says " + Hex(Pairs.back(), 2) + ", its bytes give " +
                         Hex(Expected, 2) + ")");
    TRecord Record;
    Record.Type = T[1];
    if (Record.Type == '1')
        throw EImageFile(At + "an S1 record (16-bit address); the image's records are S2 (24-bit addresses)");
    if (Record.Type == '4')
        throw EImageFile(At + "an S4 record, a type the format reserves");
    if (Record.Type != '2' && Record.Type != '3')
        return Record;  // header, count and start address: no data
    const size_t AddressBytes = Record.Type == '2' ? 3 : 4;
    if (Pairs.size() < AddressBytes + 2)
        throw EImageFile(At + "a data record too short to hold its address");
    for (size_t I = 1; I <= AddressBytes; ++I)
        Record.Address = Record.Address << 8 | Pairs[I];
    Record.Data.assign(Pairs.begin() + static_cast<long>(AddressBytes) + 1, Pairs.end() - 1);
    return Record;
}

}  // namespace

bool LooksLikeSRecords(const std::vector<uint8_t>& Bytes)
{
    const size_t First = BeginsWithByteOrderMark(Bytes) ? 3 : 0;
    if (Bytes.size() < First + 4 || Bytes[First] != 'S' || Bytes[First + 1] < '0' || Bytes[First + 1] > '9')
        return false;
    size_t I = First + 2;
    while (I < Bytes.size() && HexValue(Bytes[I]) >= 0)
        ++I;
    return I > First + 2 && (I == Bytes.size() || Bytes[I] == '\r' || Bytes[I] == '\n');
}

std::vector<uint8_t> ImageFromSRecords(const std::vector<uint8_t>& Bytes, const std::string& Name)
{
    const auto Offset = static_cast<uint32_t>(image::DefaultAddressOffset);
    const uint32_t End = Offset + static_cast<uint32_t>(image::ImageSize);
    const std::vector<uint8_t> Text = PlainText(Bytes);
    std::vector<uint8_t> Expected(static_cast<size_t>(image::ImageSize), 0xFF);
    // The line whose record gave each byte of the image (0: none yet).
    std::vector<size_t> GivenBy(static_cast<size_t>(image::ImageSize), 0);
    size_t EndRecordLine = 0;  // the line of the end record (S7, S8, S9), once met
    for (const TLine& Line : SplitLines(Text)) {
        if (Line.Text.empty())
            continue;
        const std::string At = "the image " + Name + ", line " + std::to_string(Line.Number) + ": ";
        // What follows the end record is no part of the image by the
        // format; a file that goes on says two things (two images joined,
        // a record pasted at the end).
        if (EndRecordLine)
            throw EImageFile(At + "a record after the end record of line " + std::to_string(EndRecordLine) +
                             "; an image ends with its end record (S7, S8 or S9)");
        const TRecord Record = ParseRecord(Line, Name);
        if (Record.Type >= '7' && Record.Type <= '9')
            EndRecordLine = Line.Number;
        if (Record.Data.empty())
            continue;
        const uint64_t Last = uint64_t{Record.Address} + Record.Data.size() - 1;
        if (Record.Address < Offset || Last >= End)
            throw EImageFile(At + "a record for " + Hex(Record.Address, 5) + " to " +
                             Hex(static_cast<uint32_t>(Last), 5) + ", outside the image (" + Hex(Offset, 5) + " to " +
                             Hex(End - 1, 5) + ")");
        for (size_t I = 0; I < Record.Data.size(); ++I) {
            const size_t Pos = Record.Address - Offset + I;
            // A byte given twice the same is harmless (overlapping records
            // of one image); given two values, which is meant cannot be told.
            if (GivenBy[Pos] && Expected[Pos] != Record.Data[I])
                throw EImageFile(At + "gives " + Hex(Offset + static_cast<uint32_t>(Pos), 5) + " the value " +
                                 Hex(Record.Data[I], 2) + ", line " + std::to_string(GivenBy[Pos]) + " gave it " +
                                 Hex(Expected[Pos], 2) + "; a byte given twice must be the same, the file holds "
                                 "two images");
            Expected[Pos] = Record.Data[I];
            GivenBy[Pos] = Line.Number;
        }
    }
    for (size_t I = 0; I < GivenBy.size(); ++I) {
        if (GivenBy[I])
            continue;
        size_t Gap = I;
        while (Gap < GivenBy.size() && !GivenBy[Gap])
            ++Gap;
        throw EImageFile("the image " + Name + " gives no bytes for " + Hex(Offset + static_cast<uint32_t>(I), 5) +
                         " to " + Hex(Offset + static_cast<uint32_t>(Gap) - 1, 5) + " (" + std::to_string(Gap - I) +
                         " bytes): no record covers them; an image must be whole");
    }
    // The File menu's walk reads the file; the checks above must have read
    // it the same way.
    auto Loader = std::make_unique<image::TSRecordLoader>();
    auto Image = std::make_unique<image::TImageState>();
    int32_t ImagePos = 0;
    Loader->LoadSRecordBytes(Text.data(), static_cast<int64_t>(Text.size()), *Image, ImagePos);
    std::vector<uint8_t> Walked(Image->WorkImage, Image->WorkImage + image::ImageSize);
    if (Walked != Expected)
        throw EImageFile("the image " + Name + " is read differently by the S-record loader than its records say; "
                         "write it again with one record per line");
    return Walked;
}

}  // namespace flash
