// Program start: the application, the three windows in order, the loop.
#include "control/programmer.h"
#include "image/setupfrm.h"
#include "serial/SelFrm.h"
#include "vcl/Forms.h"

namespace {
// The setup dialog: created with the others, never shown.
image::TForm3* Form3 = nullptr;
}  // namespace

int main()
{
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
