/*
 * Builds a small modal dialog in code and turns the texts of its two combo boxes into numbers in
 * the image state. The button handler only sets the modal result; ShowForm, waiting in ShowModal,
 * then does the reading, converting and storing.
 */
#include "image/setupfrm.h"

#include "vcl/SysUtils.h"

namespace image {

namespace {

constexpr size_t kMaxHexDigits = 8;  // 32 bits

int HexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

}  // namespace

int32_t HexStrToInt(const std::string& Text)
{
    if (Text.empty() || Text[0] != '$')
        return vcl::StrToInt(Text);
    const std::string Digits = Text.substr(1);
    // A lone "$" is refused too. With at most eight digits of four bits each, the shifts below
    // cannot push a digit out of Value.
    if (Digits.empty() || Digits.size() > kMaxHexDigits)
        throw vcl::EConvertError("'" + Text + "' is not a valid integer value");
    uint32_t Value = 0;
    for (char C : Digits) {
        const int Digit = HexDigit(C);
        if (Digit < 0)
            throw vcl::EConvertError("'" + Text + "' is not a valid integer value");
        // Each digit moves the earlier ones up four bits: "$0C0000" goes 0, 0xC, 0xC0 and so on to
        // 0xC0000, which is 786432.
        Value = Value << 4 | static_cast<uint32_t>(Digit);
    }
    // Texts from "$80000000" up come out negative; "$FFFFFFFF" gives -1.
    return static_cast<int32_t>(Value);
}

TForm3::TForm3(vcl::TComponent* AOwner) : vcl::TForm(AOwner)
{
    SetCaption("Setup");
    SetBorderStyle(vcl::bsDialog);
    SetClientSize(185, 161);
    SetColor(vcl::clSilver);
    SetFont("MS Sans Serif", 11);

    Label1 = new vcl::TLabel(this, this);
    Label1->SetCaption("Address Offset");
    Label1->SetBounds(16, 8, 145, 13);
    ComboBox1 = new vcl::TComboBox(this, this, vcl::csDropDown);
    ComboBox1->SetBounds(16, 24, 145, 21);
    // The order matters: ShowForm preselects index 0, so the first item is the offset offered at
    // each showing.
    ComboBox1->SetItems(std::vector<std::string>{"$0C0000", "$0E0000"});

    Label2 = new vcl::TLabel(this, this);
    Label2->SetCaption("Tx Size");
    Label2->SetBounds(16, 56, 145, 13);
    ComboBox2 = new vcl::TComboBox(this, this, vcl::csDropDown);
    ComboBox2->SetBounds(16, 72, 145, 21);
    ComboBox2->SetItems(std::vector<std::string>{"$10000", "$20000", "$40000"});

    Button1 = new vcl::TButton(this, this);
    Button1->SetCaption("OK");
    Button1->SetBounds(56, 120, 75, 25);
    Button1->OnClick = [this](vcl::TObject* Sender) { Button1Click(Sender); };
}

void TForm3::Button1Click(vcl::TObject*)
{
    SetModalResult(vcl::mrOk);
}

void TForm3::ShowForm(TImageState& Image)
{
    ComboBox1->SetItemIndex(0);
    if (ShowModal() == vcl::mrOk) {
        // Both convert before either is stored: a bad text changes nothing.
        const int32_t AddressOffset = HexStrToInt(ComboBox1->Text());
        const int32_t TxSize = HexStrToInt(ComboBox2->Text());
        Image.AddressOffset = AddressOffset;
        Image.TxSize = TxSize;
    }
    Close();
}

}  // namespace image
