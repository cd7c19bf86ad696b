// --image with Motorola S-records: a file generated from firmware/device.bin
// round-trips to the raw image through the File menu's walk, and each file a
// bench must not flash is refused with its line and why.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SRecordLines.h"
#include "flash/FirmwareFile.h"
#include "flash/Sha256.h"
#include "image/WorkingImage.h"
#include "support/TempFolder.h"

namespace {

using namespace flash;
using flash_test::SRecordLines;
// Calls pass the type digit, the first address, the address width in bytes, the data and its
// length. Type '1' goes with 2 address bytes, '2' with 3 and '3' with 4.
const auto Record = flash_test::SRecord;

std::vector<uint8_t> DeviceBin()
{
    // A file that does not open yields an empty vector, not an error; SetUp turns that into a
    // failure. The stream-buffer iterators take each byte as it is, where a formatted read would
    // skip whitespace values.
    std::ifstream In(CORLITH_FIRMWARE_FILE, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

class FlashSRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test indexes into an image
        // that is missing or of another size.
        ASSERT_FALSE(Temp.Path().empty());
        ASSERT_EQ(Image.size(), static_cast<size_t>(image::ImageSize));
    }

    // Puts End after each line, the last one included, and returns the full path. The stream
    // closes on return, so the file is complete before it is read.
    std::string Write(const std::string& Name, const std::vector<std::string>& Lines, const std::string& End = "\r\n")
    {
        const std::string Path = Temp.Path().string() + "/" + Name;
        // Binary mode keeps the line ends exactly as given; text mode on Windows would turn each
        // LF into CR LF.
        std::ofstream Out(Path, std::ios::binary);
        for (const std::string& Line : Lines)
            Out << Line << End;
        return Path;
    }

    testing_support::TTempFolder Temp{"corlith-flash-srec"};
    const std::vector<uint8_t> Image = DeviceBin();
};

TEST_F(FlashSRecord, GeneratedFileRoundTripsToTheRawImage)
{
    std::vector<std::string> Shuffled = SRecordLines(Image, 16);
    // At 16 bytes a record, index 1 starts at 0xF4000 and index 200 at 0xF4000 + 199 * 16 =
    // 0xF4C70.
    std::swap(Shuffled[1], Shuffled[200]);  // records need not come in order
    std::vector<std::string> Lower = SRecordLines(Image);
    // Starts at index 2, so the S and the type digit stay and only the hexadecimal digits change
    // case.
    for (std::string& Line : Lower)
        for (size_t I = 2; I < Line.size(); ++I)
            Line[I] = static_cast<char>(std::tolower(static_cast<unsigned char>(Line[I])));
    std::vector<std::string> Twice = SRecordLines(Image);
    Twice.insert(Twice.begin() + 100, Twice[7]);  // a byte given twice the same is one byte
    std::vector<std::string> Bom = SRecordLines(Image);
    Bom[0] = "\xEF\xBB\xBF" + Bom[0];
    // The last file has the longest record there can be: 251 data bytes, 3 address bytes and 1
    // checksum byte make 255, the most a length byte can say.
    const std::vector<std::string> Files = {
        Write("fw.mot", SRecordLines(Image)),
        Write("fw-lf.s", SRecordLines(Image), "\n"),
        Write("fw-cr.s", SRecordLines(Image), "\r"),  // line ends of old Mac editors
        Write("fw-bom.s", Bom),                       // a byte-order mark, as Windows editors write
        Write("fw-bom-cr.s", Bom, "\r"),
        Write("fw-twice.s", Twice),
        Write("fw-16.s", Shuffled),
        Write("fw-lower.s", Lower),
        Write("fw-255.s", SRecordLines(Image, 251)),
    };
    for (const std::string& File : Files) {
        const TFirmware F = FirmwareFromFile(File);
        EXPECT_EQ(F.Bytes, Image) << File;
        EXPECT_EQ(F.Format, "s-record") << File;
        EXPECT_EQ(F.Name, File);
        // The fingerprint is of the bytes sent, as for the raw file.
        EXPECT_EQ(F.Sha256, Sha256Hex(Image.data(), Image.size())) << File;
    }
    const TFirmware Raw = FirmwareFromFile(CORLITH_FIRMWARE_FILE);
    EXPECT_EQ(Raw.Format, "raw");
    EXPECT_EQ(Raw.Sha256, FirmwareFromFile(Files[0]).Sha256);
}

TEST_F(FlashSRecord, FilesABenchMustNotFlashAreRefusedWithTheirLine)
{
    const std::vector<std::string> Good = SRecordLines(Image);
    const auto With = [&](size_t Index, const std::string& Line) {
        std::vector<std::string> Lines = Good;
        Lines[Index] = Line;
        return Lines;
    };
    // Leaves a hole of one record: index 129 held 0xF4000 + 128 * 32 = 0xF5000 to 0xF501F.
    const auto Without = [&](size_t Index) {
        std::vector<std::string> Lines = Good;
        Lines.erase(Lines.begin() + static_cast<long>(Index));
        return Lines;
    };
    std::string BadSum = Good[4];
    // Swaps the last checksum digit for another valid one, so the line still parses and only the
    // sum is wrong.
    BadSum.back() = BadSum.back() == '0' ? '1' : '0';
    std::string NotHex = Good[3];
    // Index 12 is column 13, past the type, the length and six address digits, so inside the data.
    NotHex[12] = 'G';
    std::string Short = Good[6];
    // Four digits are two bytes: the length byte still says 36 (3 + 32 + 1), and 34 remain.
    // Cutting an even count avoids the odd-digits refusal.
    Short.resize(Short.size() - 4);
    const uint8_t Data[32] = {};
    // Line 2's first record again with its byte at 0xF4005 changed, as
    // line 11: the file gives that byte two values.
    std::vector<uint8_t> Changed(Image.begin(), Image.begin() + 32);
    // XOR with a nonzero value gives a different byte whatever the image holds there.
    Changed[5] ^= 0x5A;
    std::vector<std::string> TwoValues = Good;
    TwoValues.insert(TwoValues.begin() + 10, Record('2', 0xF4000, 3, Changed.data(), Changed.size()));
    char Values[96];
    std::snprintf(Values, sizeof Values, "fw.s, line 11: gives 0xF4005 the value 0x%02X, line 2 gave it 0x%02X",
                  Changed[5], Image[5]);
    std::vector<std::string> AfterEnd = Good;
    AfterEnd.push_back(Record('2', 0xF4000, 3, Changed.data(), Changed.size()));
    std::vector<std::string> Joined = Good;
    Joined.insert(Joined.end(), Good.begin(), Good.end());
    const std::string EndLine = std::to_string(Good.size());
    const std::string NextLine = std::to_string(Good.size() + 1);
    struct TCase {
        const char* Name;
        std::vector<std::string> Lines;
        std::string Message;
    };
    // A replaced record also leaves its old addresses uncovered, but the expected message names
    // the faulty line, not the hole. The two edge cases straddle the limit: 0xF3FF0 + 31 = 0xF400F
    // lies inside the image, its start does not.
    const std::vector<TCase> Cases = {
        {"bad checksum", With(4, BadSum), "fw.s, line 5: bad checksum (the record says 0x"},
        {"below the image", With(2, Record('2', 0xF3FF0, 3, Data, 32)),
         "fw.s, line 3: a record for 0xF3FF0 to 0xF400F, outside the image (0xF4000 to 0xFDFFF)"},
        {"beyond the image", With(1280, Record('2', 0xFDFF0, 3, Data, 32)),
         "fw.s, line 1281: a record for 0xFDFF0 to 0xFE00F, outside the image (0xF4000 to 0xFDFFF)"},
        {"far away, 32-bit", With(3, Record('3', 0x08000000, 4, Data, 32)),
         "fw.s, line 4: a record for 0x8000000 to 0x800001F, outside the image"},
        {"a record missing", Without(129),
         "fw.s gives no bytes for 0xF5000 to 0xF501F (32 bytes): no record covers them"},
        {"the last record missing", Without(1280), "gives no bytes for 0xFDFE0 to 0xFDFFF (32 bytes)"},
        {"16-bit addresses", With(2, Record('1', 0x4000, 2, Data, 32)),
         "fw.s, line 3: an S1 record (16-bit address); the image's records are S2 (24-bit addresses)"},
        {"not hexadecimal", With(3, NotHex), "fw.s, line 4: a character that is not a hexadecimal digit in column 13"},
        {"cut short", With(6, Short), "fw.s, line 7: its length byte says 36 bytes follow, the line holds 34"},
        {"a line of text", With(7, "hello"), "fw.s, line 8: not an S-record"},
        {"an odd line", With(7, Good[7] + "0"), "fw.s, line 8: an odd number of hexadecimal digits"},
        {"a byte given two values", TwoValues, Values},
        {"a record after the end record", AfterEnd,
         "fw.s, line " + NextLine + ": a record after the end record of line " + EndLine},
        {"two images joined", Joined, "fw.s, line " + NextLine + ": a record after the end record of line " + EndLine},
    };
    for (const TCase& Case : Cases) {
        // Each case overwrites the same file, because the expected messages name fw.s.
        const std::string File = Write("fw.s", Case.Lines);
        try {
            FirmwareFromFile(File);
            ADD_FAILURE() << Case.Name << ": accepted";
        } catch (const EImageFile& E) {
            // A substring is enough: some expected texts stop before details such as the computed
            // checksum.
            EXPECT_NE(E.Message().find(Case.Message), std::string::npos) << Case.Name << ": " << E.Message();
        }
    }
}

}  // namespace
