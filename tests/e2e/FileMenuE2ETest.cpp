// The switched-off File menu, reached through its handlers with the file
// dialogs answered through the toolkit's hook.
#include "E2EFixture.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "image/WorkingImage.h"
#include "vcl/Dialogs.h"
#include "vcl/Menus.h"

namespace e2e {
namespace {

// Calls the window's Open and Save handlers directly and checks the working image, the caption and
// the files on disk. Each test sets Answer before a handler runs; the hook installed in SetUp
// records the dialog's request and returns Answer as the user's choice, with an empty Answer
// standing for Cancel. Answer keeps its value between calls, so two dialogs in a row get the same
// path unless the test changes it.
class FileMenuTest : public UpgradeTest {
protected:
    void SetUp() override
    {
        UpgradeTest::SetUp();
        CreateWindow(true);
        vcl::SetFileDialogHook([this](const vcl::TFileDialogRequest& Request) {
            Requests.push_back(Request);
            return Answer;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it has to go before the fixture does; otherwise a
        // later dialog would call into a destroyed object.
        vcl::SetFileDialogHook(nullptr);
        UpgradeTest::TearDown();
    }
    std::string WriteFile(const std::string& Name, const std::string& Text)
    {
        const std::string Path = RegisterFolder + "/" + Name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a handler reads it. Binary mode keeps each CRLF as written.
        std::ofstream(Path, std::ios::binary) << Text;
        return Path;
    }
    static std::string ReadFile(const std::string& Path)
    {
        std::ifstream In(Path, std::ios::binary);
        return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    }

    std::optional<std::string> Answer;
    std::vector<vcl::TFileDialogRequest> Requests;
};

// The S2 record counts 8 bytes: three of address (0F4000), the data 01 02 03 04 and the checksum.
// The first seven plus the count add up to 0x61, whose complement is 9E.
const char* const kThreeRecords = "S0030000FC\r\nS2080F4000010203049E\r\nS804000000FB\r\n";

TEST_F(FileMenuTest, OpenLoadsTheFileSetsTheCaptionAndEnablesTheMenus)
{
    Answer = WriteFile("image.s", kThreeRecords);
    Form->Open1Click(Form);

    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Kind, vcl::TFileDialogRequest::fdOpen);
    EXPECT_EQ(Requests[0].Filter, "S-Records|*.s;*.mot|All|*.*");
    EXPECT_EQ(Form->Caption(), "Ortelan " + *Answer);
    const uint8_t* Image = Form->Image().WorkImage;
    // The fifth byte lies just past the record's data, so it shows the fill value.
    EXPECT_EQ((std::vector<uint8_t>(Image, Image + 5)), (std::vector<uint8_t>{1, 2, 3, 4, 0xFF}));
    EXPECT_EQ(Image[image::ImageSize - 1], 0xFF);
    // The bracket enables the three menus, the File menu included; it stays hidden.
    EXPECT_TRUE(Form->File1->Enabled());
    EXPECT_FALSE(Form->File1->Visible());
    EXPECT_TRUE(Form->SerialPort1->Enabled());
    EXPECT_TRUE(Form->Commands2->Enabled());

    // START puts the built-in image back over the loaded one.
    Form->Button1Click(Form);
    EXPECT_TRUE(std::equal(image::BuiltInImage, image::BuiltInImage + image::ImageSize, Image));
}

TEST_F(FileMenuTest, ACancelledOpenConvertsTheFileChosenBefore)
{
    const std::string Path = WriteFile("image.s", kThreeRecords);
    Answer = Path;
    Form->Open1Click(Form);
    // A mark the file does not contain: finding 0x01 here again proves a fresh read.
    Form->Image().WorkImage[0] = 0x77;

    Answer.reset();
    Form->Open1Click(Form);
    EXPECT_EQ(Form->Image().WorkImage[0], 0x01) << "read again from disk";
    EXPECT_EQ(Form->Caption(), "Ortelan " + Path);
}

TEST_F(FileMenuTest, SaveWritesTheTableAndNotOverTheLoadedFile)
{
    // Right after start the image is all zero.
    Answer = RegisterFolder + "/table.txt";
    Form->Save1Click(Form);
    const std::string Table = ReadFile(*Answer);
    EXPECT_EQ(Table.size(), 172942u);
    // One row is ten entries of four characters plus CRLF, 42 in all.
    EXPECT_EQ(Table.substr(0, 42), "$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,\r\n");

    const std::string Source = WriteFile("image.s", kThreeRecords);
    Answer = Source;
    Form->Open1Click(Form);
    // Answer still holds Source, so this save names the file just opened.
    Form->Save1Click(Form);
    EXPECT_EQ(ReadFile(Source), kThreeRecords) << "saving under the loaded file's name writes nothing";

    Answer = RegisterFolder + "/loaded.txt";
    Form->Save1Click(Form);
    EXPECT_EQ(ReadFile(*Answer).substr(0, 24), "$01,$02,$03,$04,$FF,$FF,");
}

TEST_F(FileMenuTest, ACancelledSaveWritesNothing)
{
    Answer.reset();
    Form->Save1Click(Form);
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Kind, vcl::TFileDialogRequest::fdSave);
}

}  // namespace
}  // namespace e2e
