// corlith-flash's parts without a port: the command line, the image file,
// the fingerprint and the record.
#include "corlith/Version.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <cerrno>
#include <unistd.h>

#include "flash/FirmwareFile.h"
#include "flash/FlashOptions.h"
#include "flash/FlashRecord.h"
#include "flash/Sha256.h"
#include "image/WorkingImage.h"
#include "platform/OpenFailure.h"
#include "support/TempFolder.h"

namespace {

using namespace flash;

// Checks the pieces of corlith-flash that need no device: the SHA-256 digest, parsing of the
// command line, the advice on a refused port, loading of an image and the JSON record. Most tests
// walk a table of inputs with expected results. Refusals are expected as exceptions, EUsage for
// arguments and EImageFile for images, and their messages are matched in part, so wording around
// the matched text may change. The record is compared whole in one test, which fixes its field
// order and number format.
std::string Sha(const std::string& Text)
{
    return Sha256Hex(reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
}

TEST(FlashSha256, KnownDigestsAcrossThePaddingBoundaries)
{
    // Lengths 0, 3, 55, 56 (the length spills into a second block), 64, 119.
    struct TCase {
        std::string Text;
        const char* Digest;
    };
    // Padding adds at least 9 bytes, a marker and an 8-byte length. 55 + 9 = 64 just fills one
    // block, 56 needs a second, and 64 leaves a last block of padding alone. The last row also has
    // 56 bytes, but not all alike.
    const std::vector<TCase> Cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(Sha(Case.Text), Case.Digest) << Case.Text.size() << " bytes";
}

TEST(FlashOptions, ReadsEveryOption)
{
    // Mixes "--name value" with "--name=value", puts the ports last, and writes one in small
    // letters: com3 counts as COM3.
    const TFlashOptions O = ParseFlashOptions(
        {"--baud", "38400", "--image=fw.bin", "--json", "--log", "bench.log", "--timeout", "90", "--expect-fw",
         "FW 2.07", "com3", "COM12"});
    EXPECT_EQ(O.Ports, (std::vector<int>{3, 12}));
    EXPECT_EQ(O.Baud, 38400);
    EXPECT_EQ(O.ImageFile, "fw.bin");
    EXPECT_TRUE(O.Json);
    EXPECT_EQ(O.LogFile, "bench.log");
    EXPECT_EQ(O.TimeoutSeconds, 90);
    EXPECT_EQ(O.ExpectFirmware, "FW 2.07");

    const TFlashOptions D = ParseFlashOptions({"COM2"});
    EXPECT_EQ(D.Baud, 4800);
    EXPECT_EQ(D.TimeoutSeconds, kDefaultTimeoutSeconds);
    EXPECT_TRUE(D.ImageFile.empty());
    EXPECT_TRUE(D.ExpectFirmware.empty());
    // These three are accepted without a port, while an empty command line is refused in the next
    // test.
    EXPECT_TRUE(ParseFlashOptions({"--help"}).Help);
    EXPECT_TRUE(ParseFlashOptions({"--version"}).Version);
    EXPECT_TRUE(ParseFlashOptions({"--list"}).List);
}

TEST(FlashOptions, RefusesWhatCannotBeUsedAndSaysWhy)
{
    struct TCase {
        std::vector<std::string> Args;
        const char* Message;
    };
    // COM0 and COM257 lie just outside the range. The COM3 and com3 row shows that repeats are
    // found whatever the case of the letters, and an option given twice is refused even with the
    // same value. A port name after --expect-fw is taken as a forgotten value.
    const std::vector<TCase> Cases = {
        {{}, "no COM port named"},
        {{"ttyUSB0"}, "'ttyUSB0' is not a COM port (COM1 to COM256)"},
        {{"COM0"}, "'COM0' is not a COM port"},
        {{"COM257"}, "'COM257' is not a COM port"},
        {{"COM3x"}, "'COM3x' is not a COM port"},
        {{"COM3", "com3"}, "COM3 is named twice"},
        {{"--baud", "9600", "COM3"}, "--baud takes 4800 or 38400, not '9600'"},
        {{"COM3", "--baud"}, "--baud needs a value"},
        {{"--timeout", "0", "COM3"}, "--timeout takes whole seconds from 1 to 86400, not '0'"},
        {{"--timeout", "1.5", "COM3"}, "--timeout takes whole seconds"},
        {{"--timeout", "-3", "COM3"}, "--timeout takes whole seconds"},
        {{"--json=yes", "COM3"}, "--json takes no value"},
        {{"--image=", "COM3"}, "--image needs a file name"},
        {{"--expect-fw=", "COM3"}, "--expect-fw needs the text the device's FW ID reply must be"},
        {{"--expect-fw", " ", "COM3"}, "white space alone is no firmware's name"},
        {{"--expect-fw=\r\n", "COM3"}, "white space alone is no firmware's name"},
        {{"--image", "a.bin", "--image", "b.bin", "COM3"}, "--image is given twice; give it once"},
        {{"--image=a.bin", "--image=a.bin", "COM3"}, "--image is given twice"},
        {{"--timeout", "5", "--timeout", "50", "COM3"}, "--timeout is given twice"},
        {{"--baud", "4800", "--baud=38400", "COM3"}, "--baud is given twice"},
        {{"--expect-fw", "FW 2.07", "--expect-fw", "FW 2.08", "COM3"}, "--expect-fw is given twice"},
        {{"--log", "a.log", "--log", "b.log", "COM3"}, "--log is given twice"},
        {{"--expect-fw", "COM3"}, "--expect-fw needs a value, and 'COM3' is a port"},
        {{"--frob", "COM3"}, "unknown option '--frob'"},
        {{"--list", "COM3"}, "--list lists the ports and does nothing else; 'COM3' cannot go with it"},
        {{"--log", "/dev/full", "--list"}, "--list lists the ports and does nothing else; '--log' cannot go with it"},
        {{"--list", "--json"}, "'--json' cannot go with it"},
    };
    for (const TCase& Case : Cases) {
        try {
            ParseFlashOptions(Case.Args);
            // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so one run
            // reports every row that was wrongly accepted.
            ADD_FAILURE() << "accepted: " << ::testing::PrintToString(Case.Args);
        } catch (const EUsage& E) {
            // Only EUsage is caught; an exception of another type ends the test as a failure.
            EXPECT_NE(E.Message().find(Case.Message), std::string::npos) << E.Message();
        }
    }
}

// A port refused for permission: the advice is one the user can follow.
// Root is refused by no group, and root's group is no group to join.
TEST(FlashOpenFailure, PermissionAdviceNeverSaysJoinTheGroupRoot)
{
    // /dev/null belongs to root and its group root on every Linux system.
    const std::string Why = platform::OpenFailureText("/dev/null", EACCES);
    EXPECT_EQ(Why.rfind("permission denied on /dev/null", 0), 0u) << Why;
    EXPECT_EQ(Why.find("join the group root"), std::string::npos) << Why;
    EXPECT_EQ(Why.find("adduser $USER root"), std::string::npos) << Why;
    // The expected advice depends on who runs the test. The effective user id decides, as it does
    // for the permission to open a file.
    if (::geteuid() == 0)
        EXPECT_NE(Why.find("although this program runs as root"), std::string::npos) << Why;
    else
        EXPECT_NE(Why.find("only root may open it"), std::string::npos) << Why;
}

class FlashImageFile : public ::testing::Test {
protected:
    // An empty path means there is no folder; going on would make Write put its files in the root
    // folder.
    void SetUp() override { ASSERT_FALSE(Temp.Path().empty()); }

    std::string Write(const std::string& Name, size_t Size)
    {
        const std::string Path = Folder + "/" + Name;
        std::FILE* F = std::fopen(Path.c_str(), "wb");
        for (size_t I = 0; I < Size; ++I)
            std::fputc(static_cast<int>(I * 7 & 0xFF), F);
        std::fclose(F);
        return Path;
    }

    // Must stay ahead of Folder: members are initialised in the order they are declared, and
    // Folder reads Temp.
    testing_support::TTempFolder Temp{"corlith-flash-image"};
    const std::string Folder = Temp.Path().string();
};

TEST_F(FlashImageFile, TakesExactlyTheImageSizeAndNamesTheFaultOtherwise)
{
    const size_t Size = image::ImageSize;
    const TFirmware Good = FirmwareFromFile(Write("good.bin", Size));
    EXPECT_FALSE(Good.BuiltIn);
    ASSERT_EQ(Good.Bytes.size(), Size);
    EXPECT_EQ(Good.Bytes[1], 7);
    EXPECT_EQ(Good.Sha256, Sha256Hex(Good.Bytes.data(), Good.Bytes.size()));

    struct TCase {
        std::string Path;
        std::string Message;
    };
    // The files are written while this table is built, so they exist before the loop. One byte too
    // few and one too many pin the size from both sides, and the last row gives a folder in place
    // of a file.
    const std::vector<TCase> Cases = {
        {Write("empty.bin", 0), "is 0 bytes; it must be exactly 40960 bytes"},
        {Write("short.bin", Size - 1), "is 40959 bytes; it must be exactly 40960 bytes"},
        {Write("long.bin", Size + 1), "is 40961 bytes; it must be exactly 40960 bytes, or a Motorola S-record file"},
        {Folder + "/missing.bin", "cannot read the image " + Folder + "/missing.bin: No such file or directory"},
        {Folder, "cannot read the image " + Folder + ": Is a directory"},
    };
    for (const TCase& Case : Cases) {
        try {
            FirmwareFromFile(Case.Path);
            ADD_FAILURE() << "accepted " << Case.Path;
        } catch (const EImageFile& E) {
            EXPECT_NE(E.Message().find(Case.Message), std::string::npos) << E.Message();
        }
    }
}

TEST(FlashFirmware, BuiltInIsTheProgramsImage)
{
    const TFirmware F = BuiltInFirmware();
    EXPECT_TRUE(F.BuiltIn);
    EXPECT_EQ(F.Name, "built-in");
    ASSERT_EQ(F.Bytes.size(), static_cast<size_t>(image::ImageSize));
    // Compared with a digest of the program's own array rather than of F.Bytes, so another image
    // of the same size would not pass.
    EXPECT_EQ(F.Sha256, Sha256Hex(image::BuiltInImage, image::ImageSize));
}

TEST(FlashRecord, OneJsonLineWithEveryFieldEscaped)
{
    TStationView View;
    View.ComNumber = 3;
    View.DevicePath = "/dev/ttyUSB0";
    View.Outcome = TOutcome::Failed;
    View.ResultText = "say \"no\" \\ \x01";
    View.Blocks = 11;
    View.AllBlocks = 40;
    View.DeviceState = "in its boot loader, 11 of 40 blocks written";
    View.LastReply = "GOING OFFLINE";
    View.FwIdReply = std::string("FW \"2\"\xe9\0", 8);
    // Without this flag the record holds null for the reply, as the last test checks.
    View.FwIdReceived = true;
    View.Seconds = 12.345;
    TFirmware Firmware;
    Firmware.Name = "C:\\fw-\xc3\xa9.bin";
    Firmware.Format = "s-record";
    Firmware.Sha256 = "ab";
    // The same é is written in two ways: the image name is UTF-8 text and keeps its two bytes,
    // while the device's reply is escaped byte by byte. The times are passed in, which keeps the
    // result fixed, and 12.345 s is rounded to 12.35.
    EXPECT_EQ(RecordJson(View, Firmware, "2026-12-16T14:00:00Z", "2026-12-16T14:00:12Z"),
              "{\"port\":\"COM3\",\"device\":\"/dev/ttyUSB0\",\"result\":\"failed\","
              "\"status\":\"say \\\"no\\\" \\\\ \\u0001\",\"blocks\":11,\"blocks_total\":40,"
              "\"device_state\":\"in its boot loader, 11 of 40 blocks written\",\"last_reply\":\"GOING OFFLINE\","
              "\"fw_id_reply\":\"FW \\\"2\\\"\\u00e9\\u0000\","
              "\"started\":\"2026-12-16T14:00:00Z\",\"finished\":\"2026-12-16T14:00:12Z\",\"seconds\":12.35,"
              "\"image\":\"C:\\\\fw-\xc3\xa9.bin\",\"image_format\":\"s-record\",\"image_sha256\":\"ab\",\"tool_version\":\"" CORLITH_VERSION_TEXT "\"}");
}

TEST(FlashRecord, TextIsKeptAsUtf8AndStrayBytesBecomeReplacementCharacters)
{
    // "a\xff" and "b" are separate literals because a hex escape would take the b as another
    // digit. The overlong pair gives two replacement characters, one for each byte, and DEL is
    // escaped although JSON would allow it raw.
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"fw-\xc3\xa9.bin", "\"fw-\xc3\xa9.bin\""},            // é as given
        {"\xe2\x82\xac \xf0\x9f\x94\xa7", "\"\xe2\x82\xac \xf0\x9f\x94\xa7\""},  // 3 and 4 bytes
        {"a\xff" "b", "\"a\\ufffdb\""},                           // not UTF-8
        {"\xc3", "\"\\ufffd\""},                                 // cut short
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                    // overlong
        {"\x7f", "\"\\u007f\""},
    };
    for (const auto& [Text, Json] : Cases)
        EXPECT_EQ(JsonString(Text), Json) << Text;
}

TEST(FlashRecord, DeviceBytesKeptOneCharacterEach)
{
    EXPECT_EQ(JsonBytes(std::string("FW 2.07\0\xff\x1b\"\\", 12)), "\"FW 2.07\\u0000\\u00ff\\u001b\\\"\\\\\"");
    EXPECT_EQ(JsonBytes(""), "\"\"");
    // No reply: null, not an empty text.
    TStationView View;
    TFirmware Firmware;
    // The commas on both sides make sure that null is the whole value and stands without quotes.
    EXPECT_NE(RecordJson(View, Firmware, "", "").find(",\"fw_id_reply\":null,"), std::string::npos);
}

}  // namespace
