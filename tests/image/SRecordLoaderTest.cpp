// The S-record walk on real files: worked example, record kinds, malformed
// and cut-short files, line ends, chunk boundaries, the Open command and the
// conversion bracket.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/datasupport.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using image::ImageSize;
using image::WorkImageSize;

namespace {

class SRecordLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Dir.empty()); }
    // Closes the source before the folder goes: Windows removes no open file.
    void TearDown() override { Loader.reset(); }

    std::string Write(const std::string& Name, const std::string& Content)
    {
        const std::string Path = (Dir / Name).string();
        std::ofstream(Path, std::ios::binary | std::ios::trunc) << Content;
        return Path;
    }

    // Opens Content as the source and loads it.
    void Load(const std::string& Content)
    {
        Loader->OpenSource(Write("in.s", Content));
        Loader->LoadSRecords(*Image, ImagePos);
    }

    // The image part is 0xFF except at the given indices.
    void ExpectImage(const std::map<int32_t, uint8_t>& Set)
    {
        int Wrong = 0;
        for (int32_t i = 0; i < ImageSize; ++i) {
            const auto It = Set.find(i);
            const uint8_t Want = It == Set.end() ? 0xFF : It->second;
            if (Image->WorkImage[i] != Want && ++Wrong <= 5)
                ADD_FAILURE() << "WorkImage[" << i << "] = " << int(Image->WorkImage[i])
                              << ", expected " << int(Want);
        }
        EXPECT_EQ(Wrong, 0);
    }

    testing_support::TTempFolder Folder{"corlith-srec"};
    const fs::path& Dir = Folder.Path();
    std::unique_ptr<image::TImageState> Image = std::make_unique<image::TImageState>();
    std::unique_ptr<image::TSRecordLoader> Loader = std::make_unique<image::TSRecordLoader>();
    int32_t ImagePos = 12345;
};

// One S-record line (type, address of AddressBytes bytes, data) with its
// checksum and no line end.
std::string Record(char Type, uint32_t Address, int AddressBytes, const std::vector<uint8_t>& Data)
{
    std::vector<uint8_t> Bytes;
    Bytes.push_back(static_cast<uint8_t>(AddressBytes + Data.size() + 1));
    for (int b = AddressBytes - 1; b >= 0; --b)
        Bytes.push_back(static_cast<uint8_t>(Address >> (8 * b)));
    Bytes.insert(Bytes.end(), Data.begin(), Data.end());
    unsigned Sum = 0;
    for (uint8_t B : Bytes)
        Sum += B;
    Bytes.push_back(static_cast<uint8_t>(~Sum));
    std::string Line = {'S', Type};
    char Hex[3];
    for (uint8_t B : Bytes) {
        std::snprintf(Hex, sizeof Hex, "%02X", B);
        Line += Hex;
    }
    return Line;
}

TEST_F(SRecordLoaderTest, WorkedExampleLoadsFourBytes)
{
    Load("S0030000FC\r\nS2080F4000010203049E\r\nS804000000FB\r\n");
    ExpectImage({{0, 0x01}, {1, 0x02}, {2, 0x03}, {3, 0x04}});
    EXPECT_EQ(ImagePos, 0);
    EXPECT_TRUE(Loader->SourceFile.IsOpen());
    EXPECT_EQ(Loader->OutOfRangeCount, 0);
}

struct TCase {
    const char* Name;
    std::string Content;
    std::map<int32_t, uint8_t> Expected;
};

class SRecordCases : public SRecordLoaderTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(SRecordCases, LoadsAsExpected)
{
    Load(GetParam().Content);
    ExpectImage(GetParam().Expected);
}

const std::string Crlf = "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Walk, SRecordCases,
    ::testing::Values(
        TCase{"OtherTypesReadOver",
              "S0030000FC\r\nS1070000AABBCCDD3A\r\nS5030001FB\r\nS6040000013A\r\n"
              "S70500F4000106\r\nS804000000FB\r\nS9030000FC\r\nSA0300000000\r\n", {}},
        TCase{"WrongChecksumLoadsTheSame", "S2080F40000102030400\r\n",
              {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        TCase{"LengthFourStoresNothing", "S2040F400000\r\n", {}},
        TCase{"LengthFiveStoresOneByte", "S2050F4005AA00\r\n", {{5, 0xAA}}},
        TCase{"LaterRecordWins", "S2050F4002AA00\r\nS2050F4002BB00\r\n", {{2, 0xBB}}},
        TCase{"EmptyLinesSkipped", "\r\n\r\nS2050F4002AA00\r\n\r\nS2050F4003BB00\r\n",
              {{2, 0xAA}, {3, 0xBB}}},
        // Length 10 on a line of 8 pairs: the record takes CR LF (value 0)
        // and "S0" of the next line, the last as its checksum.
        TCase{"LengthTakesPairsFromNextLine", "S20A0F4000010203049E\r\nS0030000FC\r\n",
              {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0x9E}, {5, 0x00}}},
        // Length 6: the rest of the line is skipped pair by pair.
        TCase{"ShortLengthSkipsRestOfLine", "S2060F400001020304059E\r\nS2050F4010AA00\r\n",
              {{0, 1}, {1, 2}, {0x10, 0xAA}}},
        TCase{"LastImageByte", "S2050FDFFF5500\r\n", {{ImageSize - 1, 0x55}}},
        TCase{"LowerCaseHexDigits", "S2080f4000010203049e\r\nS2050F4010ab00\r\n",
              {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0x10, 0xAB}}},
        TCase{"Type3HasFourByteAddress", "S309000F4000010203047A\r\n",
              {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        TCase{"Type4ReadOver", "S4080F4000010203049E\r\n", {}},
        TCase{"LineEndsLfAlone",
              "S0030000FC\nS2050F4000AA00\nS2050F4001BB00\nS2050F4002CC00\n\nS2050F4003DD00\n"
              "S804000000FB\n",
              {{0, 0xAA}, {1, 0xBB}, {2, 0xCC}, {3, 0xDD}}},
        TCase{"LineEndsCrAlone", "S2050F4000AA00\rS2050F4001BB00\rS2050F4002CC00\r",
              {{0, 0xAA}, {1, 0xBB}, {2, 0xCC}}},
        // CR LF files keep their pair walk: an odd line puts it out of step
        // until the next odd line.
        TCase{"OddCrLfLineSkipsUntilNextOdd",
              "S2050F4000AA00\r\nABC\r\nS2050F4001BB00\r\nXYZ\r\nS2050F4002CC00\r\n",
              {{0, 0xAA}, {2, 0xCC}}},
        // The file ends inside a record, inside a pair, or after a lone 'S'.
        TCase{"EndsInsideRecord", "S2080F400001020", {{0, 1}, {1, 2}}},
        TCase{"EndsAfterLoneS", "S2050F4000AA00\r\nS", {{0, 0xAA}}},
        TCase{"EndsAfterTypeCharacter", "S2050F4000AA00\r\nS2", {{0, 0xAA}}},
        TCase{"NoLineEndAtEnd", "S2050F4000AA00", {{0, 0xAA}}},
        TCase{"EmptyFile", "", {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SRecordLoaderTest, AddressesOutsideWorkImageAreDropped)
{
    // 0xFE000 is the reserved part; 0xF3FFF is below the image; the S3
    // record lies far above it.
    Load("S2050FE0007700\r\nS2050F3FFF6600\r\nS306FFFFFFFF5500\r\n" + Record('2', 0xFFFFFE, 3, {1, 2, 3}) +
         Crlf);
    ExpectImage({});
    EXPECT_EQ(Image->WorkImage[ImageSize], 0x77);
    EXPECT_EQ(Loader->OutOfRangeCount, 5);
}

TEST_F(SRecordLoaderTest, ImagePosHoldsLastRecordsAddress)
{
    Load("S2060F4010AABB00\r\n");
    EXPECT_EQ(ImagePos, 0xF4012);
}

// After a long file, a file cut inside a record must not pick up what is left
// of the long file in ReadBuffer.
TEST_F(SRecordLoaderTest, CutShortFileDoesNotReadOldBufferContent)
{
    std::string Long;
    for (uint32_t a = 0; a < 64; a += 4)
        Long += Record('2', 0xF4000 + a, 3, {0x11, 0x22, 0x33, 0x44}) + Crlf;
    Load(Long);
    ASSERT_EQ(Image->WorkImage[60], 0x11);

    Load("S2080F4000");   // the length promises 8 pairs; 3 are in the file
    ExpectImage({});
    Load("S20");           // ends inside the length pair
    ExpectImage({});
}

// Files larger than one chunk, with line ends CR LF and LF alone, shifted by
// 0 to 3 empty lines so that records and pairs cross each chunk boundary at
// either parity.
TEST_F(SRecordLoaderTest, ChunkBoundariesLoadAsIfReadWhole)
{
    std::mt19937 Rng(7);
    std::vector<uint8_t> Data(ImageSize);
    for (auto& B : Data)
        B = static_cast<uint8_t>(Rng());
    for (const std::string LineEnd : {"\r\n", "\n"}) {
        for (int Shift = 0; Shift < 4; ++Shift) {
            SCOPED_TRACE("line end " + std::to_string(LineEnd.size()) + ", shift " + std::to_string(Shift));
            std::string File;
            for (int i = 0; i < Shift; ++i)
                File += LineEnd;
            File += "S0030000FC" + LineEnd;
            // Record sizes vary from 1 to 32 data bytes.
            for (int32_t At = 0; At < ImageSize;) {
                const int32_t N = std::min<int32_t>(1 + At % 32, ImageSize - At);
                File += Record('2', 0xF4000 + At, 3, std::vector<uint8_t>(Data.begin() + At, Data.begin() + At + N)) + LineEnd;
                At += N;
            }
            File += "S804000000FB" + LineEnd;
            ASSERT_GT(File.size(), 2u * image::ReadBufferSize);

            Load(File);
            EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Image->WorkImage));
            EXPECT_EQ(ImagePos, 0);
        }
    }
}

TEST_F(SRecordLoaderTest, MissingFileIsCreatedEmpty)
{
    const std::string Path = (Dir / "new.s").string();
    Loader->OpenSource(Path);
    EXPECT_TRUE(fs::exists(Path));
    EXPECT_EQ(fs::file_size(Path), 0u);
    EXPECT_EQ(Loader->SourceFileName, Path);
    Loader->LoadSRecords(*Image, ImagePos);
    ExpectImage({});
}

TEST_F(SRecordLoaderTest, OpenFailuresRaiseTheIOError)
{
    struct {
        std::string Path;
        int Code;
        const char* Message;
    } Cases[] = {
        {Dir.string(), 5, "File access denied"},                          // exists, cannot be read as a file
        {(Dir / "no-folder" / "x.s").string(), 3, "Invalid filename"},   // cannot be created
    };
    for (const auto& C : Cases) {
        try {
            Loader->OpenSource(C.Path);
            ADD_FAILURE() << C.Path << " opened";
        } catch (const vcl::EInOutError& E) {
            EXPECT_EQ(E.ErrorCode, C.Code) << C.Path;
            EXPECT_EQ(E.Message(), C.Message);
        }
        EXPECT_EQ(Loader->SourceFileName, C.Path);
        EXPECT_FALSE(Loader->SourceFile.IsOpen());
    }
    EXPECT_TRUE(fs::is_directory(Dir));
}

TEST_F(SRecordLoaderTest, LoadWithoutSourceChangesNothing)
{
    Loader->LoadSRecords(*Image, ImagePos);
    EXPECT_EQ(Image->WorkImage[0], 0);
    EXPECT_EQ(Image->WorkImage[ImageSize - 1], 0);
    EXPECT_EQ(ImagePos, 12345);
}

TEST_F(SRecordLoaderTest, OpenCancelledReloadsPreviousFileFromDisk)
{
    std::vector<bool> Menus;
    const auto SetMenus = [&](bool On) { Menus.push_back(On); };

    image::OpenCommand(*Loader, *Image, ImagePos, std::nullopt, SetMenus);   // nothing chosen yet
    EXPECT_EQ(Image->WorkImage[0], 0);

    const std::string Path = Write("a.s", "S2050F4000AA00\r\n");
    image::OpenCommand(*Loader, *Image, ImagePos, Path, SetMenus);
    EXPECT_EQ(Image->WorkImage[0], 0xAA);

    Write("a.s", "S2050F4000BB00\r\n");
    image::OpenCommand(*Loader, *Image, ImagePos, std::nullopt, SetMenus);
    EXPECT_EQ(Image->WorkImage[0], 0xBB);
    EXPECT_EQ(Menus, (std::vector<bool>{false, true, false, true, false, true}));
}

// A read that fails during the load ends it with the I/O error, and the
// bracket enables the menus again. Reading /proc/self/mem at offset 0 fails
// with EIO, which the table has no text for.
TEST_F(SRecordLoaderTest, ReadErrorEndsLoadAndMenusComeBack)
{
    std::vector<bool> Menus;
    try {
        image::OpenCommand(*Loader, *Image, ImagePos, std::string("/proc/self/mem"),
                           [&](bool On) { Menus.push_back(On); });
        ADD_FAILURE() << "no error";
    } catch (const vcl::EInOutError& E) {
        EXPECT_EQ(E.Message(), "I/O error 1005");
    }
    EXPECT_EQ(Menus, (std::vector<bool>{false, true}));
}

}  // namespace
