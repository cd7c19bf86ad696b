// Program start: the application, the three windows in order, the loop.
#include "control/programmer.h"
#include "image/setupfrm.h"
#include "platform/ProgramFiles.h"
#include "serial/SelFrm.h"
#include "vcl/Forms.h"

namespace {
// The setup dialog: created with the others, never shown.
image::TForm3* Form3 = nullptr;
}  // namespace

int main()
{
    // Before the toolkit opens anything: its files must not take the number
    // of a closed standard output or error.
    platform::KeepStandardDescriptors();
    vcl::TApplication App;
    App.Initialize();
    App.SetTitle("Ortelan");
    App.CreateForm(control::Form1);
    App.CreateForm(serial::Form2);
    serial::Form2->SetComPort(control::Form1->ComPort1);
    control::Form1->SetPortDialog(serial::Form2);
    App.CreateForm(Form3);
    App.Run();
    return 0;
}
