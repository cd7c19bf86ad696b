// The "Setup" dialog for the image's address offset and transfer size. The
// program creates it hidden and nothing shows it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "image/WorkingImage.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace image {

// "$"-prefixed hexadecimal ("$0C0000") or decimal text to an integer; up to
// eight hexadecimal digits, wrapping into 32 bits as the toolkit's
// conversion does. Raises vcl::EConvertError
// "'<text>' is not a valid integer value" for anything else.
int32_t HexStrToInt(const std::string& Text);

class TForm3 : public vcl::TForm {
public:
    explicit TForm3(vcl::TComponent* AOwner);

    vcl::TLabel* Label1;
    vcl::TComboBox* ComboBox1;  // address offset, editable
    vcl::TLabel* Label2;
    vcl::TComboBox* ComboBox2;  // transfer size, editable
    vcl::TButton* Button1;

    // Ends the modal display with mrOk.
    void Button1Click(vcl::TObject* Sender);

    // Selects the first address offset, shows the dialog modally and, when
    // it ends with OK, stores both converted texts in Image.AddressOffset and
    // Image.TxSize. A text that does not convert raises EConvertError and
    // changes neither value.
    void ShowForm(TImageState& Image);
};

}  // namespace image
