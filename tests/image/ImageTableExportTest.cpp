// The image table export: the file's exact layout, the entries after start
// and after a load, the same-name case, write failures, and the round trip of
// files made by GNU objcopy.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/ImageTable.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using image::ImageSize;

namespace {

// 40960 entries of 4 characters, 163840, and CR LF after 4551 of them, 9102, make 172942. The
// first line takes entries 0 to 9 and the other 4550 lines take 9 each.
constexpr size_t TableBytes = 172942;
constexpr int TableLines = 4551;

class ImageTableExportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Dir.empty()); }

    std::string PathOf(const std::string& Name) const { return (Dir / Name).string(); }

    // Binary mode keeps CR LF as written, which the exact comparisons need. A file that cannot be
    // opened gives an empty string.
    static std::string ReadAll(const std::string& Path)
    {
        std::ifstream In(Path, std::ios::binary);
        return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    }

    // The table of Bytes, built here independently of the export.
    static std::string TableOf(const uint8_t* Bytes)
    {
        std::string Text;
        char Entry[8];
        for (int i = 0; i < ImageSize; ++i) {
            std::snprintf(Entry, sizeof Entry, "$%02X,", Bytes[i]);
            Text += Entry;
            // Without the test for 0 the line would break after the very first entry, as 0 % 9 is
            // 0; breaks follow 9, 18 and so on up to 40959, the last index.
            if (i != 0 && i % 9 == 0)
                Text += "\r\n";
        }
        return Text;
    }

    std::string Export(const std::string& Name = "table.txt")
    {
        image::SaveImageTable(*Image, *Loader, PathOf(Name));
        return ReadAll(PathOf(Name));
    }

    // Dir is a reference taken from Folder, so Folder must be declared, and thus constructed,
    // first.
    testing_support::TTempFolder Folder{"corlith-table"};
    const fs::path& Dir = Folder.Path();
    std::unique_ptr<image::TImageState> Image = std::make_unique<image::TImageState>();
    std::unique_ptr<image::TSRecordLoader> Loader = std::make_unique<image::TSRecordLoader>();
    int32_t ImagePos = 0;
};

TEST_F(ImageTableExportTest, AfterStartListsZeroBytes)
{
    const std::string Text = Export();
    ASSERT_EQ(Text.size(), TableBytes);
    std::istringstream Lines(Text);
    std::string Line;
    int Count = 0;
    while (std::getline(Lines, Line)) {
        ++Count;
        const size_t Entries = Count == 1 ? 10 : 9;
        std::string Want;
        for (size_t e = 0; e < Entries; ++e)
            Want += "$00,";
        // getline cuts only the LF, so the CR is still part of Line.
        ASSERT_EQ(Line, Want + "\r") << "line " << Count;
    }
    EXPECT_EQ(Count, TableLines);
    EXPECT_EQ(Text.substr(Text.size() - 3), ",\r\n");
}

TEST_F(ImageTableExportTest, WorkedExampleIndexModulo256)
{
    for (int i = 0; i < ImageSize; ++i)
        Image->WorkImage[i] = static_cast<uint8_t>(i % 256);
    const std::string Text = Export();
    // The first line is 10 * 4 + 2 = 42 characters and the second 9 * 4 + 2 = 38, 80 together.
    EXPECT_EQ(Text.substr(0, 80),
              "$00,$01,$02,$03,$04,$05,$06,$07,$08,$09,\r\n"
              "$0A,$0B,$0C,$0D,$0E,$0F,$10,$11,$12,\r\n");
    EXPECT_EQ(Text.substr(Text.size() - 38), "$F7,$F8,$F9,$FA,$FB,$FC,$FD,$FE,$FF,\r\n");
    EXPECT_EQ(Text, TableOf(Image->WorkImage));
}

TEST(ImageTableEntry, Format)
{
    struct {
        int32_t Index;
        uint8_t Value;
        const char* Text;
    } Cases[] = {
        {0, 0x00, "$00,"}, {1, 0x0A, "$0A,"}, {8, 0xFF, "$FF,"},
        {9, 0xFF, "$FF,\r\n"}, {18, 0x5C, "$5C,\r\n"}, {40959, 0x10, "$10,\r\n"},
    };
    for (const auto& C : Cases) {
        // The longest entry, $FF, with CR LF, fills all 6 characters and leaves no room for a
        // terminator, so the returned length bounds the string.
        char Out[6];
        const int32_t Len = image::FormatTableEntry(C.Index, C.Value, Out);
        EXPECT_EQ(std::string(Out, Len), C.Text) << C.Index;
    }
}

TEST_F(ImageTableExportTest, AfterLoadUntouchedBytesAreFF)
{
    const std::string Source = PathOf("in.s");
    // Count 05 covers three address bytes, the data byte AA and the checksum 00. Address 0F4001
    // less the offset F4000 gives index 1.
    std::ofstream(Source, std::ios::binary) << "S2050F4001AA00\r\n";
    Loader->OpenSource(Source);
    Loader->LoadSRecords(*Image, ImagePos);
    const std::string Text = Export();
    EXPECT_EQ(Text.substr(0, 12), "$FF,$AA,$FF,");
    EXPECT_EQ(Text.size(), TableBytes);
    // The image was all zeros before, so finding no $00 shows that the load set the untouched
    // bytes to FF.
    EXPECT_EQ(Text.find("$00,"), std::string::npos);
}

// A table written under the source's own name would replace the S-records it came from. The loader
// still holds that name after the close, so the second call takes the same path and fails there.
TEST_F(ImageTableExportTest, SameNameClosesSourceAndWritesNothing)
{
    const std::string Source = PathOf("in.s");
    const std::string Content = "S2050F4001AA00\r\n";
    std::ofstream(Source, std::ios::binary) << Content;
    Loader->OpenSource(Source);
    Loader->LoadSRecords(*Image, ImagePos);

    image::SaveImageTable(*Image, *Loader, Source);
    EXPECT_FALSE(Loader->SourceFile.IsOpen());
    EXPECT_EQ(ReadAll(Source), Content);

    // Closed already: the close fails, nothing else happens.
    try {
        image::SaveImageTable(*Image, *Loader, Source);
        ADD_FAILURE() << "no error";
    } catch (const vcl::EInOutError& E) {
        EXPECT_EQ(E.ErrorCode, 103);
        EXPECT_EQ(E.Message(), "I/O error 103");
    }
    EXPECT_EQ(ReadAll(Source), Content);
}

// The names are compared with regard to case, so IN.s counts as another file and in.s stays open.
// Nothing was loaded, but the size does not depend on the values.
TEST_F(ImageTableExportTest, NameInOtherLetterCaseIsWritten)
{
    const std::string Source = PathOf("in.s");
    std::ofstream(Source, std::ios::binary) << "S2050F4001AA00\r\n";
    Loader->OpenSource(Source);
    EXPECT_EQ(Export("IN.s").size(), TableBytes);
    EXPECT_TRUE(Loader->SourceFile.IsOpen());
}

TEST_F(ImageTableExportTest, FailuresRaiseTheIOError)
{
    struct {
        std::string Path;
        int Code;
        const char* Message;
    } Cases[] = {
        {PathOf("no-folder/t.txt"), 3, "Invalid filename"},
        {Dir.string(), 5, "File access denied"},
        {"/dev/full", 101, "Disk full"},
    };
    for (const auto& C : Cases) {
        if (!fs::exists(fs::path(C.Path).parent_path()) && C.Code != 3)
            continue;
        // /dev/full refuses each write with ENOSPC, which becomes code 101; systems without it
        // skip the case.
        if (C.Path == "/dev/full" && !fs::exists(C.Path))
            continue;
        try {
            image::SaveImageTable(*Image, *Loader, C.Path);
            ADD_FAILURE() << C.Path << " written";
        } catch (const vcl::EInOutError& E) {
            EXPECT_EQ(E.ErrorCode, C.Code) << C.Path;
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

// GNU objcopy turns a binary into S-records at the image's device address;
// loading them and exporting gives the table of the binary. objcopy writes
// CR LF line ends; the same file with LF alone must load the same.
class ObjcopyRoundTrip : public ImageTableExportTest,
                         public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(ObjcopyRoundTrip, LoadThenExportGivesTableOfBinary)
{
    if (std::system("objcopy --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "objcopy not found";
    const auto [Options, LfAlone] = GetParam();

    std::vector<uint8_t> Binary(ImageSize);
    std::mt19937 Rng(2024);
    for (auto& B : Binary)
        B = static_cast<uint8_t>(Rng());
    const std::string Bin = PathOf("in.bin");
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // objcopy reads it.
    std::ofstream(Bin, std::ios::binary).write(reinterpret_cast<const char*>(Binary.data()), ImageSize);

    const std::string Srec = PathOf("out.s");
    // objcopy places a raw binary at address 0; the shift puts it at 0xF4000, the address that
    // loads to index 0.
    const std::string Cmd = std::string("objcopy -I binary -O srec ") + Options +
                            " --change-addresses 0xF4000 '" + Bin + "' '" + Srec + "'";
    ASSERT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
    if (LfAlone) {
        std::string Text = ReadAll(Srec);
        std::erase(Text, '\r');
        std::ofstream(Srec, std::ios::binary | std::ios::trunc) << Text;
    }

    Loader->OpenSource(Srec);
    Loader->LoadSRecords(*Image, ImagePos);
    EXPECT_EQ(Export(), TableOf(Binary.data()));
    // Bytes addressed outside the working image could leave the table unchanged and show only in
    // this count.
    EXPECT_EQ(Loader->OutOfRangeCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Objcopy, ObjcopyRoundTrip,
                         ::testing::Values(std::pair{"", false}, std::pair{"--srec-forceS3", false},
                                           std::pair{"", true}, std::pair{"--srec-forceS3", true}),
                         [](const auto& Info) {
                             // An empty option string starts with its terminator, which is false,
                             // and names the case S2: addresses from 0xF4000 need more than 16
                             // bits, so objcopy picks S2 records by itself. The suffixes keep the
                             // four names distinct.
                             return std::string(*Info.param.first ? "S3" : "S2") +
                                    (Info.param.second ? "LfAlone" : "CrLf");
                         });

}  // namespace
