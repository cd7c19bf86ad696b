// The setup dialog: its entries, and ShowForm storing the chosen values.
#include <QWidget>

#include "VclTestFixture.h"
#include "image/setupfrm.h"
#include "vcl/qt/QtHandles.h"

using namespace testsupport;

namespace {

// Drives the setup dialog through ShowForm, which blocks while the dialog is open. Each such test
// therefore first hands WhenModal the user's actions, then calls ShowForm and looks at what
// reached Image. The last test checks the text conversion alone, without a form.
class SetupFormTest : public VclTest {
protected:
    // A member, so it is built before SetUp installs the message box hook and destroyed after
    // TearDown.
    image::TForm3 Form{nullptr};
    image::TImageState Image;
};

TEST_F(SetupFormTest, IsCreatedHiddenWithItsEntries)
{
    EXPECT_EQ(Form.Caption(), "Setup");
    EXPECT_FALSE(Form.Visible());
    EXPECT_EQ(Form.Label1->Caption(), "Address Offset");
    EXPECT_EQ(Form.Label2->Caption(), "Tx Size");
    EXPECT_EQ(Form.ComboBox1->Items(), (std::vector<std::string>{"$0C0000", "$0E0000"}));
    EXPECT_EQ(Form.ComboBox2->Items(), (std::vector<std::string>{"$10000", "$20000", "$40000"}));
    EXPECT_EQ(Form.ComboBox1->Style(), vcl::csDropDown);
    EXPECT_EQ(Form.Button1->Caption(), "OK");
}

TEST_F(SetupFormTest, OkStoresTheFirstOffsetAndTheChosenSize)
{
    WhenModal([&] {
        // Index 2 is the third entry, "$40000". ComboBox1 is left alone, so its first entry,
        // "$0C0000", is what gets stored.
        Form.ComboBox2->SetItemIndex(2);
        Form.Button1->Click();
    });
    Form.ShowForm(Image);
    EXPECT_EQ(Image.AddressOffset, 0x0C0000);
    EXPECT_EQ(Image.TxSize, 0x40000);
    EXPECT_FALSE(Form.Visible());
}

TEST_F(SetupFormTest, ClosedWithoutOkChangesNothing)
{
    WhenModal([&] {
        // A choice made but not confirmed, which must be dropped when the window closes.
        Form.ComboBox2->SetItemIndex(0);
        vcl::QtWidget(Form.Handle())->close();
    });
    Form.ShowForm(Image);
    EXPECT_EQ(Image.AddressOffset, image::DefaultAddressOffset);
    EXPECT_EQ(Image.TxSize, image::DefaultTxSize);
}

TEST_F(SetupFormTest, BadTextRaisesAndChangesNeitherValue)
{
    WhenModal([&] {
        // G is no hex digit. The offset beside it is still valid, so storing it before the size is
        // converted would fail the checks below.
        Form.ComboBox2->SetText("$4G000");
        Form.Button1->Click();
    });
    // Caught by hand rather than with EXPECT_THROW, because the message is compared too.
    try {
        Form.ShowForm(Image);
        FAIL() << "no error";
    } catch (const vcl::EConvertError& E) {
        EXPECT_EQ(E.Message(), "'$4G000' is not a valid integer value");
    }
    EXPECT_EQ(Image.AddressOffset, image::DefaultAddressOffset);
    EXPECT_EQ(Image.TxSize, image::DefaultTxSize);
}

TEST(HexStrToIntTest, Conversions)
{
    // A $ means hex in either case, no prefix means decimal. Eight hex digits fill all 32 bits, so
    // "$FFFFFFFF" comes out as -1.
    const std::pair<std::string, int32_t> Good[] = {
        {"$0C0000", 0x0C0000}, {"$e0000", 0xE0000}, {"$FFFFFFFF", -1}, {"4096", 4096}, {"$0", 0},
    };
    for (const auto& [Text, Value] : Good)
        EXPECT_EQ(image::HexStrToInt(Text), Value) << Text;
    // Nine digits overflow 32 bits; a bare $, a trailing space, a C prefix and a sign after the $
    // are refused as well.
    for (const std::string Bad : {"", "$", "$123456789", "$12 ", "0x10", "$-1"})
        EXPECT_THROW(image::HexStrToInt(Bad), vcl::EConvertError) << Bad;
}

}  // namespace
