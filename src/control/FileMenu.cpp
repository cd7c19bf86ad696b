// The switched-off File menu: an S-record file into the working image, the
// working image out as a table of byte literals.
#include "control/programmer.h"

#include "image/datasupport.h"
#include "image/ImageTable.h"
#include "vcl/Dialogs.h"
#include "vcl/Menus.h"

namespace control {

void TForm1::Open1Click(vcl::TObject*)
{
    if (OpenDialog1->Execute())
        FLoader->OpenSource(OpenDialog1->FileName());
    Converti();
    SetCaption("Ortelan " + OpenDialog1->FileName());
}

void TForm1::Converti()
{
    image::Converti(*FLoader, *FImage, FState->ImagePos, [this](bool Enabled) {
        File1->SetEnabled(Enabled);
        SerialPort1->SetEnabled(Enabled);
        Commands2->SetEnabled(Enabled);
    });
}

void TForm1::Save1Click(vcl::TObject*)
{
    if (!SaveDialog1->Execute())
        return;
    image::SaveImageTable(*FImage, *FLoader, SaveDialog1->FileName());
}

}  // namespace control
